// TProgressReporter: while a synchronisation runs on the service thread, a
// thread of its own shows its progress line once a second in systemd's
// status line (STATUS=) and, when standard error is a terminal, as one line
// redrawn in place. During a run it is the status line's one writer: a
// notice (a stop waiting for the run) goes before the progress, so the two
// never take turns. When the run ends the terminal line is cleared and the
// status line gets the run's outcome again (the newest event), so that a
// progress line sent just as the run ended does not stay.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/mutex.h"

namespace zelmora {

class TProgressReporter {
 public:
  // `progress_line`: the run's progress line, empty while no run is in
  // progress; `outcome`: the newest event; `notice`: a text to show before
  // the progress line while it is not empty ("<notice> - <progress>"). All
  // are called on the reporter's thread.
  TProgressReporter(std::function<std::string()> progress_line,
                    std::function<std::string()> outcome, std::function<std::string()> notice,
                    bool terminal, std::chrono::milliseconds interval = std::chrono::seconds(1));
  // Stops and joins the thread (at most one interval), clearing the line.
  ~TProgressReporter();
  TProgressReporter(const TProgressReporter&) = delete;
  TProgressReporter& operator=(const TProgressReporter&) = delete;

 private:
  void Loop() EXCLUDES(lock_);

  std::function<std::string()> progress_line_;
  std::function<std::string()> outcome_;
  std::function<std::string()> notice_;
  const bool terminal_;
  const std::chrono::milliseconds interval_;
  Mutex lock_;
  CondVar wake_;
  bool stop_ GUARDED_BY(lock_) = false;
  std::thread thread_;  // last: it starts at once
};

}  // namespace zelmora
