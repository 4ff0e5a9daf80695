// CreateProjectFolder: makes a new project root folder (one level, the parent
// must exist) and grants the group standing in for "Authenticated Users"
// read, write and execute on it and, by inheritance, on everything created
// inside. The grant is given only to a folder this call has made itself, on
// the descriptor of that folder; when nothing was made (the entry exists, the
// parent is missing) nothing is granted and the failure is logged. Each step
// is written to the event log; failures are logged, never raised. Runs on the
// HTTP connection thread of the settings action.
#pragma once

#include <string>

namespace zelmora {

class TtuEventLog;

// path in Windows-1250.
void CreateProjectFolder(TtuEventLog& log, const std::string& path);

// A system error text as the messages show it: trailing blanks, line ends and
// full stops removed.
std::string TrimErrorText(std::string text);

}  // namespace zelmora
