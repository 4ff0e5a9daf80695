// ZelmoraC9x as the display tests run it: the shipped program's main, with
// what the tests set in its environment. Built for the tests alone
// (test-programs/ZelmoraC9x in the build tree), never installed.
//
// ZELMORA_TEST_QUIT_DEADLINE_MS: the Quit's network grace, in milliseconds.
// ZELMORA_TEST_TOOLTIP_LOG, ZELMORA_TEST_ICON_LOG: files that get every new
// tooltip, and the name of every new icon, a line each (the tests read the
// icon's state back from them).
#include <QFile>
#include <cstdlib>
#include <optional>

#include "hosts/tray/tray_main.h"
#include "platform/integer_text.h"

namespace {

void AppendLine(const QString& path, const QByteArray& line) {
  QFile log(path);
  if (log.open(QIODevice::Append)) log.write(line + "\n");
}

zelmora::TrayOptions OptionsFromEnvironment() {
  zelmora::TrayOptions options;
  if (const char* text = std::getenv("ZELMORA_TEST_QUIT_DEADLINE_MS")) {
    if (std::optional<int32_t> ms = zelmora::TryStrToInt(text); ms && *ms > 0) {
      options.quit_network_grace = std::chrono::milliseconds(*ms);
    }
  }
  if (const char* log = std::getenv("ZELMORA_TEST_TOOLTIP_LOG")) {
    options.tool_tip_shown = [path = QString::fromLocal8Bit(log)](const QString& text) {
      AppendLine(path, text.toUtf8());
    };
  }
  if (const char* log = std::getenv("ZELMORA_TEST_ICON_LOG")) {
    options.icon_shown = [path = QString::fromLocal8Bit(log)](const char* name) {
      AppendLine(path, name);
    };
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) { return zelmora::TrayMain(argc, argv, OptionsFromEnvironment()); }
