// The process-wide application object of a program without a service (the
// tray program): its termination flag, its message processing between ticks,
// and its error report. The tray host installs its own; without one a default
// object is used that sleeps for real, never has pending work and writes
// error reports to standard error.
#pragma once

#include <atomic>
#include <string>

#include "core/loop_host.h"
#include "platform/mutex.h"

namespace zelmora {

class TzeApplication : public TzeLoopHost {
 public:
  // Asks the loop to end at its next test.
  virtual void Terminate() { terminated_ = true; }
  bool Terminated() override { return terminated_; }
  // Sleeps for real, ended early by Wake.
  void Sleep(int milliseconds) override EXCLUDES(wake_mutex_);
  void HandlePendingWork() override {}
  void Wake() override EXCLUDES(wake_mutex_);
  void DropWake() override EXCLUDES(wake_mutex_);
  // Reports an error that no caller catches (a failed module creation).
  virtual void ShowException(const std::string& message);

 private:
  std::atomic<bool> terminated_{false};
  Mutex wake_mutex_;
  CondVar wake_signal_;
  bool woken_ GUARDED_BY(wake_mutex_) = false;
};

// The current application object; never null.
TzeApplication& Application();
// Installs a host's application object (nullptr restores the default).
void SetApplication(TzeApplication* application);

}  // namespace zelmora
