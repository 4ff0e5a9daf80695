#include "hosts/service/service_switches.h"

#include <string_view>

#include "platform/console.h"
#include "platform/cp1250.h"

namespace zelmora {

namespace {

constexpr const char* kUsage =
    "Usage: ZelmoraC [switch]\n"
    "Without a switch, runs the Zelmora client in the foreground (as systemd starts it)\n"
    "until SIGTERM; SIGTSTP pauses, SIGCONT continues, SIGHUP reloads the configuration.\n"
    "\n"
    "  /INSTALL [/SILENT]     write and enable the systemd unit TumelZelmoraC.service\n"
    "                         (not for the packaged program: use systemctl enable)\n"
    "  /UNINSTALL [/SILENT]   disable and remove that unit\n"
    "  /PASSWORD NAME         set the web administration password of NAME (asked twice)\n"
    "  /NOPASSWORD NAME       remove the web login NAME\n"
    "  --help, -h, /?         show this text\n"
    "  --version              show the version\n"
    "\n"
    "Switches start with \"/\" or \"-\" and may be written in any letter case.";

}  // namespace

ServiceSwitches ParseServiceSwitches(int argc, const char* const* argv) {
  ServiceSwitches switches;
  auto unknown = [&](std::string_view argument) {
    if (switches.Unknown.empty()) switches.Unknown = argument;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view whole = argv[i];
    std::string_view argument = whole;
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) {
      unknown(whole);
      continue;
    }
    argument.remove_prefix(1);
    // GNU style long options: only for the two that every program has.
    const bool gnu = argument[0] == '-';
    if (gnu) argument.remove_prefix(1);
    if (SameText(argument, "HELP") || SameText(argument, "H") || argument == "?") {
      switches.Help = true;
    } else if (SameText(argument, "VERSION")) {
      switches.Version = true;
    } else if (gnu) {
      unknown(whole);
    } else if (SameText(argument, "INSTALL")) {
      switches.Install = true;
    } else if (SameText(argument, "UNINSTALL")) {
      switches.Uninstall = true;
    } else if (SameText(argument, "SILENT")) {
      switches.Silent = true;
    } else if (SameText(argument, "PASSWORD") || SameText(argument, "NOPASSWORD")) {
      (SameText(argument, "PASSWORD") ? switches.Password : switches.NoPassword) = true;
      if (i + 1 < argc) switches.UserName = argv[++i];
    } else {
      unknown(whole);
    }
  }
  return switches;
}

std::string ServiceUsageText() { return kUsage; }

std::optional<int> RunInformationSwitches(const ServiceSwitches& switches) {
  if (!switches.Unknown.empty()) {
    WriteStandardError("ZelmoraC: unknown switch " + Utf8ToCp1250Lossy(switches.Unknown) + "\n" +
                       kUsage);
    return 2;
  }
  if (switches.Help) {
    WriteStandardOutput(kUsage);
    return 0;
  }
  if (switches.Version) {
    WriteStandardOutput("ZelmoraC " ZELMORA_VERSION);
    return 0;
  }
  return std::nullopt;
}

}  // namespace zelmora
