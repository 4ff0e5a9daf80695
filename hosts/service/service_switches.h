// The daemon's command-line switches: "INSTALL", "UNINSTALL" and "SILENT",
// "PASSWORD" or "NOPASSWORD" followed by a user name, "CHECK-CONFIG" followed
// by an optional file, "ONCE", "HELP" ("H", "?") and "VERSION", each behind "/", "-"
// or "--", in any letter case.
// Any other argument is an unknown switch. Main thread.
#pragma once

#include <optional>
#include <string>

namespace zelmora {

struct ServiceSwitches {
  bool Install = false;
  bool Uninstall = false;
  bool Silent = false;
  bool Password = false;
  bool NoPassword = false;
  bool Help = false;
  bool Version = false;
  bool CheckConfig = false;
  bool Once = false;
  std::string ConfigFile{};  // the argument after CHECK-CONFIG, else empty
  std::string UserName{};    // the argument after PASSWORD or NOPASSWORD, else empty
  std::string Unknown{};     // the first argument not understood, else empty
};

ServiceSwitches ParseServiceSwitches(int argc, const char* const* argv);

// The usage text (several lines without a final line end).
std::string ServiceUsageText();

// --help, --version or an unknown switch: prints what they ask for (the
// usage to standard error for an unknown one) and returns the exit status
// (0, or 2 for an unknown switch); nullopt when none of them was given.
std::optional<int> RunInformationSwitches(const ServiceSwitches& switches);

}  // namespace zelmora
