#include "hosts/tray/tray_main.h"

#include <QApplication>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "hosts/tray/tray_application.h"
#include "platform/console.h"
#include "platform/cp1250_literal.h"
#include "platform/locale_formats.h"
#include "platform/signals.h"
#include "tasks/file_commands.h"

namespace zelmora {
namespace {

bool HasDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  return false;
}

constexpr const char* kUsage =
    "Upotreba: ZelmoraC9x [--help | --version]\n"
    "Pokreće Zelmora klijent kao program radne površine s ikonom u području obavijesti\n"_cp1250
    "(izbornik: Configure, Quit). SIGHUP ponovno učitava postavke. Pokrenut kao korisnik\n"_cp1250
    "koji nije root drži postavke u $XDG_CONFIG_HOME/tumel/zelmora (~/.config/tumel/zelmora),\n"_cp1250
    "a dok ih tamo nema, čita /etc/tumel/zelmora/zeClient.xml. Web prijavu tog korisnika\n"_cp1250
    "postavlja ZelmoraC pokrenut kao taj korisnik (vidi ZelmoraC(8)).\n"
    "\n"
    "  --help, -h, /?   ispisuje ovaj tekst\n"
    "  --version        ispisuje inačicu"_cp1250;

// --help and --version answer before Qt starts (no display needed); other
// arguments are left to Qt's own options (-platform, -display, ...).
std::optional<int> InformationSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      WriteStandardOutput(kUsage);
      return 0;
    }
    if (argument == "--version") {
      WriteStandardOutput("ZelmoraC9x " ZELMORA_VERSION);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace

int TrayMain(int argc, char** argv, const TrayOptions& options) {
  if (std::optional<int> status = InformationSwitch(argc, argv)) return *status;
  RegisterFileCommands();
  LoadLocaleFormats();
  if (!HasDisplay()) {
    WriteStandardError(
        "ZelmoraC9x: nema grafičkog zaslona (nije postavljen ni DISPLAY ni WAYLAND_DISPLAY). "_cp1250
        "Program prikazuje ikonu u području obavijesti radne površine; "_cp1250
        "na računalu bez radne površine pokrenite servis ZelmoraC."_cp1250);
    return 1;
  }

  // 1. The application object.
  QApplication qt_application(argc, argv);
  TTrayApplication application;
  SetApplication(&application);
  // 2. No window and no taskbar button: the form is never shown, and closing
  // a message box must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallReloadSignal();
  int status = 0;
  {
    // 3. The main form; the icon is shown.
    TfmMain fmMain(options);
    application.SetReloadAction([&fmMain] {
      if (fmMain.Module) fmMain.Module->Reload(nullptr);
    });
    // 4. The client starts; its loop runs on a thread of its own.
    try {
      fmMain.StartClient();
      // 5. The message loop, until the client's loop has ended.
      status = QApplication::exec();
    } catch (const std::exception& e) {
      Application().ShowException(e.what());
      Application().Terminate();
      status = 1;
    }
  }
  SetApplication(nullptr);
  return status;
}

}  // namespace zelmora
