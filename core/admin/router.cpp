// The request router of the web administration and the gate in front of it:
// every request the HTTP server hands over, on the connection's thread.
#include "core/admin/actions.h"
#include "core/admin/progress_row.h"
#include "core/admin/status_report.h"
#include "core/admin/status_rows.h"
#include "core/admin/template_filler.h"
#include "core/default_module.h"
#include "eventlog/event_log.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "web/http_types.h"
#include "web/metrics_text.h"
#include "web/resources.h"
#include "web/web_access.h"

namespace zelmora {

bool TdmDefaultZelmoraC::ZeCHTTPServerAdmit(TzeHTTPRequest& request, TzeHTTPResponse& response) {
  // A server started without the module's start has no gate to ask: closed.
  auto verdict = WebAccess ? WebAccess->Check(request) : TzeWebAccess::Verdict::ForeignHost;
  switch (verdict) {
    case TzeWebAccess::Verdict::Admitted:
      return true;
    case TzeWebAccess::Verdict::Locked:
      response.SetStatus(503, "Service Unavailable");
      return false;
    case TzeWebAccess::Verdict::ForeignHost:
      response.SetStatus(403, "Forbidden");
      return false;
    case TzeWebAccess::Verdict::LoginFailed:  // the event log has heard of it
      response.PacePeer = true;
      break;
    case TzeWebAccess::Verdict::LoginNeeded:
      break;
  }
  response.SetStatus(401, "Unauthorized");
  response.Authenticate = "Basic realm=\"Zelmora\", charset=\"UTF-8\"";
  return false;
}

void TdmDefaultZelmoraC::ZeCHTTPServerCommandGet(const TzeHTTPRequest& request,
                                                 TzeHTTPResponse& response) {
  if (request.Method == "POST") {
    HandleAction(*this, request, response);
    return;
  }
  const std::string& document = request.Document;
  if (SameText(document, "/postavke.html")) {
    response.SetText(FillTemplate(*this, GetResourceText("postavke"), request));
  } else if (SameText(document, "/style.css")) {
    response.SetStream(GetResourceBytes("style_css", TResourceType::RCData), "text/css");
  } else if (SameText(document, "/zelmoraproject.jpg")) {
    response.SetStream(GetResourceBytes("zelmoraproject_jpg", TResourceType::RCData), "image/jpeg");
  } else if (SameText(document, "/zelmoraproject_footer.jpg")) {
    response.SetStream(GetResourceBytes("zelmoraproject_footer_jpg", TResourceType::RCData),
                       "image/jpeg");
  } else if (SameText(document, "/eventlog.html")) {
    response.SetText(FillTemplate(*this, GetResourceText("eventlog"), request));
  } else if (SameText(document, "/metrics")) {
    response.SetText(MetricsPage(CollectStatus(*this)), kMetricsContentType);
  } else if (SameText(document, "/status.json")) {
    response.SetText(StatusJson(CollectStatus(*this)), "application/json");
  } else {
    std::string page = FillTemplate(*this, GetResourceText("index"), request);
    const std::string rows = RunStatusRows(CollectStatus(*this));
    if (!rows.empty()) page = InsertStatusRows(std::move(page), rows);
    // Read once: the run may end while the page is made.
    const std::string progress = Progress.Line();
    if (!progress.empty()) page = AddProgressRow(std::move(page), progress);
    response.SetText(std::move(page));
  }
}

}  // namespace zelmora
