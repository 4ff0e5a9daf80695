// The tray program's main, given what the shipped program takes as fixed
// (TrayOptions): the shipped ZelmoraC9x (main.cpp) passes the defaults, the
// tests' build of it (testing/) a short Quit grace and watchers of the icon.
// Main thread, which becomes the user-interface thread.
#pragma once

#include "hosts/tray/fmu_main_c.h"

namespace zelmora {

// The whole program: --help and --version, then the icon and the client
// until Quit; returns the exit status.
int TrayMain(int argc, char** argv, const TrayOptions& options);

}  // namespace zelmora
