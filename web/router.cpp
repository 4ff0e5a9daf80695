// The request router of the web administration: every request the HTTP
// server hands over, on the connection's thread.
#include "core/default_module.h"
#include "platform/cp1250.h"
#include "web/actions.h"
#include "web/http_types.h"
#include "web/resources.h"
#include "web/template_filler.h"

namespace zelmora {

// Chooses by method first and by document only then, so a POST to any document goes to
// HandleAction. The method must be exactly "POST"; a request with any other is answered as a read.
// Pages are filled anew for each request, while the style sheet and pictures go out as embedded.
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
    // The bytes live as long as the program, so the view stays valid however long the response
    // needs it.
    response.SetStream(GetResourceBytes("style_css", TResourceType::RCData), "text/css");
  } else if (SameText(document, "/zelmoraproject.jpg")) {
    response.SetStream(GetResourceBytes("zelmoraproject_jpg", TResourceType::RCData),
                       "image/jpeg");
  } else if (SameText(document, "/zelmoraproject_footer.jpg")) {
    response.SetStream(GetResourceBytes("zelmoraproject_footer_jpg", TResourceType::RCData),
                       "image/jpeg");
  } else if (SameText(document, "/eventlog.html")) {
    response.SetText(FillTemplate(*this, GetResourceText("eventlog"), request));
  } else {
    // Any other document, "/" and "/index.html" included, gets the main page; an unknown name is
    // not an error here.
    response.SetText(FillTemplate(*this, GetResourceText("index"), request));
  }
}

}  // namespace zelmora
