// TzeRunProgress: what the synchronisation run in progress is doing, for
// everyone who shows it (the daemon's status line and terminal, the tray
// tooltip, the status page). The run's thread writes it with relaxed atomics
// and, for the two names, a small lock; counting a file or a received block
// costs one atomic add. The readers' side does all the arithmetic: the rate
// over the last few seconds, the estimate and the text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/mutex.h"

namespace zelmora {

enum class TzeRunPhase : int {
  Idle,          // no run in progress
  Starting,      // checking the projects' folders
  Connecting,    // connecting to the server and greeting it
  Scanning,      // scanning the project folder
  Waiting,       // snapshot sent, waiting for the task list
  Transferring,  // executing the tasks
  Flushing,      // making the written files durable
};

// One reading of the record, taken by a reader.
struct TzeRunProgressSnapshot {
  TzeRunPhase Phase = TzeRunPhase::Idle;
  std::string Project;
  int32_t ProjectIndex = 0;  // 0-based
  int32_t ProjectCount = 0;
  int32_t TasksDone = 0;
  int32_t TasksTotal = 0;
  uint64_t Bytes = 0;       // received in file contents during this run
  std::string CurrentFile;  // the current task's path
  // The content the current task is receiving: its announced size and the
  // bytes of it so far; false before the task's counted stream has begun.
  bool FileInHand = false;
  uint64_t FileBytes = 0;
  uint64_t FileSize = 0;
  std::string Host;  // the server, while connecting
  int32_t Port = 0;
};

class TzeRunProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // --- the run's thread
  void Begin(int32_t project_count) EXCLUDES(names_lock_, samples_lock_);
  void Connecting(std::string host, int32_t port) EXCLUDES(names_lock_);
  void Project(int32_t index, std::string name) EXCLUDES(names_lock_);
  void SetPhase(TzeRunPhase phase) {
    phase_.store(static_cast<int>(phase), std::memory_order_relaxed);
    if (watcher_) watcher_();
  }
  void Tasks(int32_t total);
  // Takes the path out of a task's command name and parameter text. The
  // tasks know their commands and set it; without one the text is shown whole.
  using PathShower = std::string (*)(const std::string& command, const std::string& params);
  void SetPathShower(PathShower shower) { path_shower_.store(shower, std::memory_order_relaxed); }
  // The task about to run: its command's name and parameter text (copied as
  // they are; the path is taken out of them by the readers).
  void TaskStarting(const std::string& command, const std::string& params) EXCLUDES(names_lock_);
  void TaskDone() {
    tasks_done_.fetch_add(1, std::memory_order_relaxed);
    if (watcher_) Nudge();
  }
  // A counted stream begins with `size` bytes announced: the content of the
  // current task's file (or the task list, which no reader shows).
  void StreamStarting(uint64_t size) EXCLUDES(names_lock_);
  void AddBytes(uint64_t count) {
    bytes_.fetch_add(count, std::memory_order_relaxed);
    stream_bytes_.fetch_add(count, std::memory_order_relaxed);
    if (watcher_) Nudge();
  }
  void End();

  // For a reader told of changes (the tray program, which takes them to its
  // user-interface thread): `watcher` is called on the run's thread at every change of phase, the
  // end included, and at most once per `spacing` as tasks end and content arrives. Set between
  // runs; an empty function calls nothing.
  void SetWatcher(std::function<void()> watcher, Clock::duration spacing = std::chrono::seconds(1));

  // --- any thread
  bool Active() const { return Phase() != TzeRunPhase::Idle; }
  TzeRunPhase Phase() const {
    return static_cast<TzeRunPhase>(phase_.load(std::memory_order_relaxed));
  }
  uint64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
  TzeRunProgressSnapshot Read() const EXCLUDES(names_lock_);
  // The one-line text of the run in progress (Windows-1250), e.g.
  // "Sinkronizacija projekta demo: 12.345 od 100.000 izmjena, 1,2 GB,
  // 45 MB/s, još oko 2 min; datoteka a\b.iso: 12 MB od 700 MB" (the file
  // part while a file's content comes in); empty when no run is in progress. Keeps the
  // readings of the last few seconds for the rate; `now` for tests.
  std::string Line(Clock::time_point now = Clock::now()) EXCLUDES(names_lock_, samples_lock_);

 private:
  struct Sample {
    Clock::time_point At;
    uint64_t Bytes;
    int32_t Tasks;
    int32_t Project;
  };

  std::atomic<int> phase_{static_cast<int>(TzeRunPhase::Idle)};
  std::atomic<int32_t> project_index_{0};
  std::atomic<int32_t> project_count_{0};
  std::atomic<int32_t> tasks_done_{0};
  std::atomic<int32_t> tasks_total_{0};
  std::atomic<uint64_t> bytes_{0};
  // Reset under names_lock_ and read under it, so that a reader never pairs
  // one stream's bytes with another's size.
  std::atomic<uint64_t> stream_bytes_{0};
  mutable Mutex names_lock_;
  std::string project_ GUARDED_BY(names_lock_);
  std::string command_ GUARDED_BY(names_lock_);  // the current task's
  std::string params_ GUARDED_BY(names_lock_);   // the current task's
  std::string host_ GUARDED_BY(names_lock_);
  int32_t port_ GUARDED_BY(names_lock_) = 0;
  bool stream_in_hand_ GUARDED_BY(names_lock_) = false;  // since the current task began
  uint64_t stream_size_ GUARDED_BY(names_lock_) = 0;
  std::atomic<PathShower> path_shower_{nullptr};

  void Nudge();  // the watcher, unless it was called less than a spacing ago
  // ", 45 MB/s, još oko 2 min" from the readings of the last few seconds, or
  // empty while they span less than a second.
  std::string Rate(const TzeRunProgressSnapshot& s, Clock::time_point now) EXCLUDES(samples_lock_);

  std::function<void()> watcher_;  // the run's thread only, like the two below
  Clock::duration watch_spacing_{};
  Clock::time_point next_watch_{};

  Mutex samples_lock_;
  std::deque<Sample> samples_ GUARDED_BY(samples_lock_);  // oldest first
};

// "12.345": thousands grouped with dots.
std::string GroupedNumber(uint64_t value);
// "1,2 GB", "45 MB", "900 B": decimal units, one decimal below ten.
std::string ByteAmount(uint64_t bytes);

}  // namespace zelmora
