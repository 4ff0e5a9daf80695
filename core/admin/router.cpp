// The request router of the web administration and the gate in front of it:
// every request the HTTP server hands over, on the connection's thread.
#include "core/admin/actions.h"
#include "core/admin/admin_pages.h"
#include "core/default_module.h"
#include "web/http_types.h"
#include "web/web_access.h"

namespace zelmora {

bool TdmDefaultZelmoraC::ZeCHTTPServerAdmit(TzeHTTPRequest& request, TzeHTTPResponse& response) {
  // A server started without the module's start has no gate to ask: closed.
  auto verdict = WebAccess ? WebAccess->Check(request) : TzeWebAccess::Verdict::ForeignHost;
  switch (verdict) {
    case TzeWebAccess::Verdict::Admitted:
      return true;
    case TzeWebAccess::Verdict::Locked:
    case TzeWebAccess::Verdict::Busy:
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
  const TzeAdminPage& page = AdminPageFor(request.Document);
  page.Fill(*this, request, page, response);
}

}  // namespace zelmora
