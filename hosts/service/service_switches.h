// The daemon's command-line switches: "INSTALL", "UNINSTALL" and "SILENT",
// and "PASSWORD" or "NOPASSWORD" followed by a user name, each behind "/" or
// "-", in any letter case. Anything else on the command line is ignored.
// Main thread.
#pragma once

#include <string>

namespace zelmora {

struct ServiceSwitches {
  bool Install = false;
  bool Uninstall = false;
  bool Silent = false;
  bool Password = false;
  bool NoPassword = false;
  std::string UserName{};  // the argument after PASSWORD or NOPASSWORD, else empty
};

ServiceSwitches ParseServiceSwitches(int argc, const char* const* argv);

}  // namespace zelmora
