// The daemon's command-line switches: "INSTALL", "UNINSTALL" and "SILENT",
// each behind "/" or "-", in any letter case. Anything else on the command
// line is ignored. Main thread.
#pragma once

namespace zelmora {

struct ServiceSwitches {
  bool Install = false;
  bool Uninstall = false;
  bool Silent = false;
};

ServiceSwitches ParseServiceSwitches(int argc, const char* const* argv);

}  // namespace zelmora
