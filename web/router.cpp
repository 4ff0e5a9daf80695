// Placeholder until the web administration lands.
#include "core/default_module.h"
#include "web/http_types.h"

namespace zelmora {

void TdmDefaultZelmoraC::ZeCHTTPServerCommandGet(const TzeHTTPRequest&, TzeHTTPResponse&) {}

}  // namespace zelmora
