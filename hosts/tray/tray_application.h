// TTrayApplication: the tray program's application object, installed with
// SetApplication. Between the poll loop's 200 ms ticks it lets Qt handle the
// queued window-system events (the icon, its menu), and it shows error
// reports in a message box titled with the program's name. User-interface
// thread only.
#pragma once

#include <QEventLoop>
#include <atomic>
#include <functional>

#include "core/application.h"

namespace zelmora {

class TTrayApplication : public TzeApplication {
 public:
  // Also ends a tick in progress, so that Quit takes effect at once.
  void Terminate() override;
  // One tick during which Qt's events are handled as they come; a Wake
  // ends it.
  void Sleep(int milliseconds) override;
  // Any thread: the wake reaches the tick through Qt's event queue.
  void Wake() override;
  void DropWake() override { woken_ = false; }
  // Handles whatever Qt has queued, without waiting.
  void HandlePendingWork() override;
  // A modal message box, title "ZelmoraC9x".
  void ShowException(const std::string& message) override;
  // What a SIGHUP (InstallReloadSignal) does, between ticks.
  void SetReloadAction(std::function<void()> action) { reload_ = std::move(action); }

 private:
  QEventLoop* tick_ = nullptr;  // the tick in progress, if any
  std::atomic<bool> woken_{false};
  std::function<void()> reload_;
};

}  // namespace zelmora
