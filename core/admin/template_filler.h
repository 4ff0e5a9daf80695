// FillTemplate: fills a page template with the client module's current
// settings, last-run times, newest event and the request's filter, and for
// the event log template renders the rows (DumpEventLog). Runs on an HTTP
// connection thread; reads each module value once, as a whole, and takes no
// lock of its own (the log's lock only inside DumpEventLog).
#pragma once

#include <string>

namespace zelmora {

class TdmDefaultZelmoraC;
struct TzeHTTPRequest;

inline constexpr char kNotDefined[] = "(nije definirano)";
inline constexpr int kEventLogPageSize = 20;

std::string FillTemplate(TdmDefaultZelmoraC& module, std::string page,
                         const TzeHTTPRequest& request);

}  // namespace zelmora
