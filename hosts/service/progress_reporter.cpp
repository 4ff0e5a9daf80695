/*
 * Polls the progress callback on a thread of its own and passes the text on, until the destructor
 * wakes and joins that thread. Loop remembers whether a line was shown, so the outcome is sent
 * once, at the first empty line after a run. The callbacks run without lock_, so a slow one does
 * not keep the destructor from setting stop_.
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
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TProgressReporter::Loop() {
  bool shown = false;
  std::unique_lock guard(lock_);
  for (;;) {
    // The predicate is tested before waiting too, so a stop set while the lock was released is not
    // missed.
    if (wake_.wait_for(guard, interval_, [this] { return stop_; })) break;
    guard.unlock();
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
    guard.lock();
  }
  if (shown && terminal_) RedrawStandardErrorLine("");
}

}  // namespace zelmora
