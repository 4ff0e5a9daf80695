#include "hosts/tray/tray_application.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/cp1250.h"
#include "platform/signals.h"

namespace zelmora {

void TTrayApplication::Terminate() {
  TzeApplication::Terminate();
  if (tick_) tick_->quit();
  QCoreApplication::quit();
}

void TTrayApplication::Sleep(int milliseconds) {
  if (Terminated()) return;
  QEventLoop tick;
  QTimer::singleShot(milliseconds, &tick, &QEventLoop::quit);
  QEventLoop* outer = tick_;
  tick_ = &tick;
  tick.exec();
  tick_ = outer;
}

void TTrayApplication::HandlePendingWork() {
  QCoreApplication::processEvents();
  if (TakeReloadSignal() && reload_) reload_();
}

void TTrayApplication::ShowException(const std::string& message) {
  QMessageBox::critical(nullptr, QStringLiteral("ZelmoraC9x"),
                        QString::fromStdString(Cp1250ToUtf8(message)));
}

}  // namespace zelmora
