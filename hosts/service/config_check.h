// --check-config [FILE]: loads the configuration file exactly as the
// daemon's start does (the location rule when no file is named), starts
// nothing, and prints the settings a start would run with, or where and why
// the file does not load. The packaged unit runs it before a reload, so that
// "systemctl reload" reports a broken file. Main thread, before anything
// else of the daemon runs.
#pragma once

#include <string>

namespace zelmora {

// The settings and the load's notes (a value not taken, a missing file) on
// standard output and 0; "<path>, bajt N: <message>" on standard error and 1
// when the file does not load.
int RunConfigCheck(const std::string& file);

}  // namespace zelmora
