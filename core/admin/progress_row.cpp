/*
 * Puts a refresh tag just before the first "</head>" and then adds the progress row; a page
 * without that tag gets the row but no refresh.
 */
#include "core/admin/progress_row.h"

#include "core/admin/status_rows.h"
#include "platform/exception.h"

namespace zelmora {

std::string AddProgressRow(std::string page, const std::string& progress_line) {
  const size_t head = page.find("</head>");
  if (head != std::string::npos) {
    page.insert(head, Format("<meta http-equiv=\"refresh\" content=\"%d\">\r\n",
                             {kProgressRefreshSeconds}));
  }
  return InsertStatusRows(std::move(page), StatusRow("U tijeku", progress_line, kValueCellColour));
}

}  // namespace zelmora
