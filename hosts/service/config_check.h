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
// standard output and 0. 1 when the file does not load ("<path>, redak L,
// stupac C, bajt N: <message>" on standard error), and 1 when it loads but
// holds what no admin means (core/config_content_check.h; no file at all:
// no server): the settings on standard output, then each problem as
// "<path>: <problem>" and "Konfiguracija nije ispravna: N grešaka" on
// standard error.
int RunConfigCheck(const std::string& file);

}  // namespace zelmora
