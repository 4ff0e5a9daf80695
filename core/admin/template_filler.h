// FillTemplate: fills a page template with the client module's current
// settings, last-run times, newest event (TzeModuleSettings) and the
// request's filter, and for the event log template renders the rows
// (DumpEventLog). Runs on an HTTP connection thread; takes no lock of its
// own (the log's lock only inside DumpEventLog).
#pragma once

#include <string>

namespace zelmora {

class TdmDefaultZelmoraC;
class TtuEventLog;
struct TzeHTTPRequest;
struct TzeModuleSettings;

inline constexpr char kNotDefined[] = "(nije definirano)";
inline constexpr int kEventLogPageSize = 20;

std::string FillTemplate(const TzeModuleSettings& settings, TtuEventLog& log, std::string page,
                         const TzeHTTPRequest& request);
// The same with the module's settings of this moment and its event log.
std::string FillTemplate(TdmDefaultZelmoraC& module, std::string page,
                         const TzeHTTPRequest& request);

}  // namespace zelmora
