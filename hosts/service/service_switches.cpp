#include "hosts/service/service_switches.h"

#include <string_view>

#include "platform/cp1250.h"

namespace zelmora {

ServiceSwitches ParseServiceSwitches(int argc, const char* const* argv) {
  ServiceSwitches switches;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) continue;
    argument.remove_prefix(1);
    if (SameText(argument, "INSTALL")) switches.Install = true;
    if (SameText(argument, "UNINSTALL")) switches.Uninstall = true;
    if (SameText(argument, "SILENT")) switches.Silent = true;
    const bool password = SameText(argument, "PASSWORD");
    if (password || SameText(argument, "NOPASSWORD")) {
      (password ? switches.Password : switches.NoPassword) = true;
      if (i + 1 < argc) switches.UserName = argv[++i];
    }
  }
  return switches;
}

}  // namespace zelmora
