#include "core/admin/template_filler.h"

#include "core/default_module.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/locale_formats.h"
#include "platform/trim_blanks.h"
#include "web/html_escape.h"
#include "web/http_types.h"
#include "web/log_dump.h"
#include "web/page_text.h"

namespace zelmora {

namespace {

std::string TimeText(TDateTime value) {
  return value == 0.0 ? std::string(kNotDefined) : DateTimeToDisplay(value);
}

}  // namespace

std::string FillTemplate(TdmDefaultZelmoraC& module, std::string page,
                         const TzeHTTPRequest& request) {
  std::string root_path = kNotDefined;
  if (module.Projects->Count() > 0) {
    try {
      root_path = module.Projects->Items(0).Path;
    } catch (const Exception&) {
      // The list was emptied meanwhile: shown as not defined.
    }
  }
  const std::string filter = request.Param("filter");

  ReplaceAllText(page, "{%PORT%}", HtmlEscape(std::to_string(module.zeTCPClient->Port())));
  ReplaceAllText(page, "{%SERVER%}", HtmlEscape(module.zeTCPClient->Host()));
  ReplaceAllText(page, "{%POLLINTERVAL%}", HtmlEscape(std::to_string(module.PollInterval.load())));
  ReplaceAllText(page, "{%ROOTPATH%}", HtmlEscape(root_path));
  ReplaceAllText(page, "{%LASTATTEMPT%}", HtmlEscape(TimeText(module.LastAttempt.load())));
  ReplaceAllText(page, "{%LASTSUCCESS%}", HtmlEscape(TimeText(module.LastSuccess.load())));
  ReplaceAllText(page, "{%LASTMESSAGE%}", HtmlEscape(module.LastMessage()));
  ReplaceAllText(page, "{%FILTER%}", HtmlEscape(filter));

  if (page.find("{%EVENTLOG%}") != std::string::npos) {
    return DumpEventLog(*module.EventLog, std::move(page),
                        std::string(TrimBlanks(request.Param("page"))), filter, kEventLogPageSize);
  }
  return page;
}

}  // namespace zelmora
