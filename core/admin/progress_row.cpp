#include "core/admin/progress_row.h"

#include "platform/exception.h"
#include "web/html_escape.h"

namespace zelmora {

std::string AddProgressRow(std::string page, const std::string& progress_line) {
  const size_t head = page.find("</head>");
  if (head != std::string::npos) {
    page.insert(head, Format("<meta http-equiv=\"refresh\" content=\"%d\">\r\n",
                             {kProgressRefreshSeconds}));
  }
  const size_t link = page.find("<a href=\"eventlog.html\">");
  const size_t row = link == std::string::npos ? link : page.rfind("<tr>", link);
  if (row != std::string::npos) {
    page.insert(row, "<tr>\r\n    <td><p>U tijeku</p></td>\r\n"
                     "    <td bgcolor=\"#FD5200\"><p class=\"white\">" +
                         HtmlEscape(progress_line) + "</p></td>\r\n  </tr>\r\n  ");
  }
  return page;
}

}  // namespace zelmora
