/*
 * Runs a polling loop on a worker thread that sleeps on a condition variable between passes and
 * prints what the callbacks return. The constructor starts the thread; the destructor raises
 * stop_, wakes the sleeper and joins it. Only stop_ needs the lock.
 */
#include "hosts/service/progress_reporter.h"

#include "platform/console.h"
#include "platform/systemd_notify.h"

namespace zelmora {

TProgressReporter::TProgressReporter(std::function<std::string()> progress_line,
                                     std::function<std::string()> outcome,
                                     std::function<std::string()> notice, bool terminal,
                                     std::chrono::milliseconds interval)
    : progress_line_(std::move(progress_line)),
      outcome_(std::move(outcome)),
      notice_(std::move(notice)),
      terminal_(terminal),
      interval_(interval),
      thread_([this] { Loop(); }) {}

TProgressReporter::~TProgressReporter() {
  {
    MutexLock guard(lock_);
    stop_ = true;
  }
  wake_.NotifyAll();
  thread_.join();
}

void TProgressReporter::Loop() {
  bool shown = false;
  MutexLock guard(lock_);
  for (;;) {
    const auto until = std::chrono::steady_clock::now() + interval_;
    // A wake without stop_ waits again for the same deadline, so it cannot shorten the interval.
    while (!stop_) {
      if (!wake_.WaitUntil(lock_, until)) break;
    }
    if (stop_) break;
    // Callbacks and output run unlocked, so the destructor can set stop_ meanwhile; the next pass
    // sees it before waiting.
    guard.Unlock();
    std::string line = progress_line_();
    if (!line.empty()) {
      if (std::string notice = notice_(); !notice.empty()) line = notice + " - " + line;
      NotifyStatus(line);
      if (terminal_) RedrawStandardErrorLine(line);
      shown = true;
    } else if (shown) {
      shown = false;
      if (terminal_) RedrawStandardErrorLine("");
      const std::string outcome = outcome_();
      if (!outcome.empty()) NotifyStatus(outcome);
    }
    guard.Lock();
  }
  if (shown && terminal_) RedrawStandardErrorLine("");
}

}  // namespace zelmora
