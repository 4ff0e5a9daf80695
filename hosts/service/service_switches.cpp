/*
 * Turns the command line into a plain record of flags and answers the switches that only print.
 * The parser decides nothing: it collects the flags it meets, so conflicting ones can be set
 * together, and keeps the first argument it cannot place. RunInformationSwitches reads that record
 * before other work starts and either gives an exit status that ends the program or lets the
 * caller go on.
 */
#include "hosts/service/service_switches.h"

#include <string_view>

#include "platform/console.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"

namespace zelmora {

namespace {

// Adjacent literals are joined before their suffix is applied, so _cp1250 covers the whole text,
// with the pieces that do not carry it.
constexpr const char* kUsage =
    "Upotreba: ZelmoraC [prekidač]\n"_cp1250
    "Bez prekidača pokreće Zelmora klijent u prvom planu (kako ga pokreće systemd) do\n"_cp1250
    "signala SIGTERM; SIGTSTP ga pauzira, SIGCONT nastavlja, SIGHUP ponovno učitava postavke.\n"_cp1250
    "\n"
    "  /INSTALL [/SILENT]     zapisuje i uključuje systemd jedinicu TumelZelmoraC.service\n"_cp1250
    "                         (ne za program iz paketa: koristite systemctl enable)\n"
    "  /UNINSTALL [/SILENT]   isključuje i uklanja tu jedinicu\n"_cp1250
    "  /PASSWORD IME          postavlja lozinku web administracije korisnika IME (pita dvaput)\n"
    "  /NOPASSWORD IME        uklanja web prijavu IME\n"
    "  --check-config [DATOTEKA]\n"
    "                         učitava konfiguracijsku datoteku kao pri pokretanju i ispisuje\n"_cp1250
    "                         postavke ili grešku s mjestom u datoteci (izlaz 0 ili 1)\n"_cp1250
    "  --once                 jedna sinkronizacija u prvom planu s postavkama servisa; izlaz 0\n"
    "                         (svi projekti), 1 (projekt nije uspio), 69 (nema veze ili\n"
    "                         odbijeno), 75 (drugi proces predugo sinkronizira), 78 (postavke)\n"
    "  --help, -h, /?         ispisuje ovaj tekst\n"
    "  --version              ispisuje inačicu\n"_cp1250
    "\n"
    "Prekidači počinju s \"/\", \"-\" ili \"--\" i mogu se pisati bilo kojim slovima."_cp1250;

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
    // The check above leaves at least one character after this cut, so argument[0] is valid. For
    // "--" the second cut leaves empty text, which matches no name and ends as unknown.
    argument.remove_prefix(1);
    // "--install" is "-install": every switch also in GNU style.
    if (argument[0] == '-') argument.remove_prefix(1);
    if (SameText(argument, "HELP") || SameText(argument, "H") || argument == "?") {
      switches.Help = true;
    } else if (SameText(argument, "VERSION")) {
      switches.Version = true;
    } else if (SameText(argument, "CHECK-CONFIG")) {
      switches.CheckConfig = true;
      // The next argument is taken unread, even with a prefix: after "--check-config --once" the
      // file is "--once" and Once stays false.
      if (i + 1 < argc) switches.ConfigFile = argv[++i];
    } else if (SameText(argument, "ONCE")) {
      switches.Once = true;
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
  // Checked first, so "--help -x" ends with 2 and not with the help's 0.
  if (!switches.Unknown.empty()) {
    // The argument is converted because the text around it is CP1250.
    WriteStandardError("ZelmoraC: nepoznat prekidač "_cp1250 + Utf8ToCp1250Lossy(switches.Unknown) +
                       "\n" + kUsage);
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
