// The documents of the web administration, one row each: the document's
// name, the resource it is made from, its content type and the filler that
// makes the answer. A new page is one more row in kAdminPages
// (admin_pages.cpp). A name matches whole and ignoring case; every other
// name gets the status page. Read-only, so any connection's thread may use
// it; the fillers run on the request's thread.
#pragma once

#include <string_view>

namespace zelmora {

class TdmDefaultZelmoraC;
struct TzeHTTPRequest;
struct TzeHTTPResponse;

struct TzeAdminPage {
  using Filler = void (*)(TdmDefaultZelmoraC& module, const TzeHTTPRequest& request,
                          const TzeAdminPage& page, TzeHTTPResponse& response);
  std::string_view Document;     // as requested, e.g. "/postavke.html"
  std::string_view Resource;     // embedded resource; empty when the filler makes it all
  std::string_view ContentType;  // of the answer
  Filler Fill;
};

// The page for `document`: its row, or the status page's.
const TzeAdminPage& AdminPageFor(std::string_view document);

}  // namespace zelmora
