/*
 * Fills a page template by replacing its placeholders with HTML-escaped values. A template that
 * holds the event log placeholder then goes through DumpEventLog, which produces the final page.
 * The module overload passes on the result of a single CurrentSettings call, so settings and
 * last-run values come from the same read.
 */
#include "core/admin/template_filler.h"

#include "core/default_module.h"
#include "core/module_settings.h"
#include "eventlog/event_log.h"
#include "platform/locale_formats.h"
#include "platform/trim_blanks.h"
#include "web/html_escape.h"
#include "web/http_types.h"
#include "web/log_dump.h"
#include "web/page_text.h"

namespace zelmora {

namespace {

// A time of 0.0 stands for never.
std::string TimeText(TDateTime value) {
  return value == 0.0 ? std::string(kNotDefined) : DateTimeToDisplay(value);
}

}  // namespace

// The page is taken by value and altered in place, so the caller's template stays intact unless
// moved in.
std::string FillTemplate(const TzeModuleSettings& settings, TtuEventLog& log, std::string page,
                         const TzeHTTPRequest& request) {
  const std::string filter = request.Param("filter");

  const TzeSettings& values = settings.Settings;
  ReplaceAllText(page, "{%PORT%}", HtmlEscape(std::to_string(values.Port)));
  ReplaceAllText(page, "{%SERVER%}", HtmlEscape(values.Server));
  ReplaceAllText(page, "{%POLLINTERVAL%}", HtmlEscape(std::to_string(values.PollInterval)));
  // The pages show the first project's root.
  ReplaceAllText(page, "{%ROOTPATH%}",
                 HtmlEscape(values.Projects.empty() ? std::string(kNotDefined)
                                                    : values.Projects.front().Path));
  ReplaceAllText(page, "{%LASTATTEMPT%}", HtmlEscape(TimeText(settings.LastAttempt)));
  ReplaceAllText(page, "{%LASTSUCCESS%}", HtmlEscape(TimeText(settings.LastSuccess)));
  ReplaceAllText(page, "{%LASTMESSAGE%}", HtmlEscape(settings.LastMessage));
  ReplaceAllText(page, "{%FILTER%}", HtmlEscape(filter));

  // The filter is handed over as the request gave it; only the copy shown at {%FILTER%} is
  // escaped.
  if (page.find("{%EVENTLOG%}") != std::string::npos) {
    return DumpEventLog(log, std::move(page), std::string(TrimBlanks(request.Param("page"))),
                        filter, kEventLogPageSize);
  }
  return page;
}

std::string FillTemplate(TdmDefaultZelmoraC& module, std::string page,
                         const TzeHTTPRequest& request) {
  return FillTemplate(module.CurrentSettings(), *module.EventLog, std::move(page), request);
}

}  // namespace zelmora
