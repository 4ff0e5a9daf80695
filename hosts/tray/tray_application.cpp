/*
 * Turns the waits of the poll loop into nested Qt event loops. Sleep publishes its loop in tick_,
 * where Terminate and Wake can end it early, and woken_ keeps a wake that comes between ticks, so
 * that the next Sleep returns at once.
 */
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
  if (Terminated() || woken_.exchange(false)) return;
  QEventLoop tick;
  QTimer::singleShot(milliseconds, &tick, &QEventLoop::quit);
  // An event handled in this tick may call Sleep again; restoring the outer pointer keeps tick_
  // off a destroyed loop.
  QEventLoop* outer = tick_;
  tick_ = &tick;
  tick.exec();
  tick_ = outer;
  woken_ = false;
}

void TTrayApplication::Wake() {
  woken_ = true;
  // A wake dropped before this is handled (the run it asked for started
  // first) leaves the tick alone.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this] {
        if (tick_ && woken_) tick_->quit();
      },
      Qt::QueuedConnection);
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
