/*
 * Turns a Quit into an end of the poll loop's wait, a pending SIGHUP into the reload action, and
 * an error into a message box.
 */
#include "hosts/tray/tray_application.h"

#include <QMessageBox>

#include "platform/cp1250.h"
#include "platform/signals.h"

namespace zelmora {

void TTrayApplication::Terminate() {
  // The flag comes before the wake-up, so the woken loop finds it set.
  TzeApplication::Terminate();
  Wake();
}

void TTrayApplication::HandlePendingWork() {
  if (TakeReloadSignal() && reload_) reload_();
}

void TTrayApplication::ShowException(const std::string& message) {
  QMessageBox::critical(nullptr, QStringLiteral("ZelmoraC9x"),
                        QString::fromStdString(Cp1250ToUtf8(message)));
}

}  // namespace zelmora
