/*
 * Turns a run's progress into one line of Croatian text. The run's thread reports through the
 * setters, which store atomics and, under names_lock_, the strings and the current stream's state.
 * Readers call Line, which takes a copy through Read and formats it, adding Rate's figures while
 * tasks are transferring. The rate's readings sit under samples_lock_, which is never held
 * together with names_lock_. The setters call the watcher after releasing their lock, so a watcher
 * may itself call Read or Line.
 */
#include "exchange/run_progress.h"

#include "platform/cp1250_literal.h"
#include "platform/croatian_count.h"
#include "platform/exception.h"

namespace zelmora {

namespace {

// The rate is taken over readings of this age at most.
constexpr auto kRateWindow = std::chrono::seconds(5);
// Readers asking more often than this add no reading.
constexpr auto kSampleSpacing = std::chrono::milliseconds(250);

// Rounds to the nearest whole unit, so 90 seconds gives "2 min". Minutes run up to two hours,
// because "1 h" would be too coarse for that span.
std::string Duration(double seconds) {
  if (seconds < 60) return Format("%d s", {static_cast<int>(seconds + 0.5)});
  if (seconds < 3600 * 2) return Format("%d min", {static_cast<int>(seconds / 60 + 0.5)});
  return Format("%d h", {static_cast<int>(seconds / 3600 + 0.5)});
}

}  // namespace

std::string GroupedNumber(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in where the digits left are a multiple of three: "12345" gets one at i = 2, with
    // three left. The i > 0 test keeps "123456" from starting with a dot.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

std::string ByteAmount(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  if (unit == 0 || value >= 10) {
    return std::to_string(static_cast<uint64_t>(value + 0.5)) + " " + kUnits[unit];
  }
  // Rounding in whole tenths lets the decimal comma be written without a locale: 1,234,567 bytes
  // is 1.234567 MB, so 12 tenths, shown as "1,2 MB".
  int tenths = static_cast<int>(value * 10 + 0.5);
  return Format("%d,%d %s", {tenths / 10, tenths % 10, kUnits[unit]});
}

void TzeRunProgress::Begin(int32_t project_count) {
  project_count_.store(project_count, std::memory_order_relaxed);
  project_index_.store(0, std::memory_order_relaxed);
  tasks_done_.store(0, std::memory_order_relaxed);
  tasks_total_.store(0, std::memory_order_relaxed);
  bytes_.store(0, std::memory_order_relaxed);
  {
    MutexLock guard(names_lock_);
    project_.clear();
    command_.clear();
    params_.clear();
    stream_in_hand_ = false;
  }
  {
    MutexLock guard(samples_lock_);
    samples_.clear();
  }
  SetPhase(TzeRunPhase::Starting);
}

void TzeRunProgress::Connecting(std::string host, int32_t port) {
  {
    MutexLock guard(names_lock_);
    host_ = std::move(host);
    port_ = port;
  }
  SetPhase(TzeRunPhase::Connecting);
}

void TzeRunProgress::Project(int32_t index, std::string name) {
  {
    MutexLock guard(names_lock_);
    project_ = std::move(name);
    command_.clear();
    params_.clear();
    stream_in_hand_ = false;
  }
  project_index_.store(index, std::memory_order_relaxed);
  // The task counts start again for each project, but bytes_ does not: it runs on until the next
  // Begin.
  tasks_done_.store(0, std::memory_order_relaxed);
  tasks_total_.store(0, std::memory_order_relaxed);
  SetPhase(TzeRunPhase::Scanning);
}

void TzeRunProgress::Tasks(int32_t total) {
  {
    MutexLock guard(names_lock_);
    stream_in_hand_ = false;  // the task list's own stream
  }
  tasks_total_.store(total, std::memory_order_relaxed);
  SetPhase(TzeRunPhase::Transferring);
}

void TzeRunProgress::TaskStarting(const std::string& command, const std::string& params) {
  MutexLock guard(names_lock_);
  command_.assign(command);
  params_.assign(params);
  stream_in_hand_ = false;
}

void TzeRunProgress::StreamStarting(uint64_t size) {
  {
    MutexLock guard(names_lock_);
    // Both values change under the lock that Read holds, so the old stream's count is never shown
    // against the new size.
    stream_bytes_.store(0, std::memory_order_relaxed);
    stream_size_ = size;
    stream_in_hand_ = true;
  }
  if (watcher_) Nudge();
}

void TzeRunProgress::End() { SetPhase(TzeRunPhase::Idle); }

void TzeRunProgress::SetWatcher(std::function<void()> watcher, Clock::duration spacing) {
  watcher_ = std::move(watcher);
  watch_spacing_ = spacing;
  // The cleared time lets the first Nudge through without waiting for a spacing.
  next_watch_ = {};
}

// A call inside the spacing is dropped, not postponed; a later Nudge or a phase change brings the
// reader up to date. Callers check watcher_ first, since calling an empty std::function throws.
void TzeRunProgress::Nudge() {
  const Clock::time_point now = Clock::now();
  if (now < next_watch_) return;
  next_watch_ = now + watch_spacing_;
  watcher_();
}

TzeRunProgressSnapshot TzeRunProgress::Read() const {
  TzeRunProgressSnapshot s;
  s.Phase = Phase();
  s.ProjectIndex = project_index_.load(std::memory_order_relaxed);
  s.ProjectCount = project_count_.load(std::memory_order_relaxed);
  s.TasksDone = tasks_done_.load(std::memory_order_relaxed);
  s.TasksTotal = tasks_total_.load(std::memory_order_relaxed);
  s.Bytes = Bytes();
  std::string command;
  {
    MutexLock guard(names_lock_);
    s.Project = project_;
    command = command_;
    s.CurrentFile = params_;
    s.Host = host_;
    s.Port = port_;
    // Project clears the command, so the task list's stream, which arrives before any task starts,
    // does not count as a file.
    s.FileInHand = stream_in_hand_ && !command.empty();
    s.FileSize = stream_size_;
    s.FileBytes = stream_bytes_.load(std::memory_order_relaxed);
  }
  // The shower works on the copies after the lock is released, so it cannot hold up the run's
  // thread.
  const PathShower shower = path_shower_.load(std::memory_order_relaxed);
  if (shower && !command.empty()) s.CurrentFile = shower(command, s.CurrentFile);
  return s;
}

std::string TzeRunProgress::Rate(const TzeRunProgressSnapshot& s, Clock::time_point now) {
  // The rate over the readings of the last few seconds of this project.
  MutexLock guard(samples_lock_);
  // TasksDone restarts with each project, so a difference across two projects would be
  // meaningless.
  if (!samples_.empty() && samples_.back().Project != s.ProjectIndex) samples_.clear();
  if (samples_.empty() || now - samples_.back().At >= kSampleSpacing) {
    samples_.push_back({now, s.Bytes, s.TasksDone, s.ProjectIndex});
  }
  while (samples_.size() > 2 && now - samples_[1].At >= kRateWindow) samples_.pop_front();
  // With readings at 0, 3, 6 and 9 seconds and now = 9, the loop drops only the first, and the
  // rate spans 6 seconds. The deque is never empty here.
  const Sample& first = samples_.front();
  const double seconds = std::chrono::duration<double>(now - first.At).count();
  // The very first reading is its own starting point, with a span of zero, so this also prevents a
  // division by zero.
  if (seconds < 1) return {};
  const double byte_rate = static_cast<double>(s.Bytes - first.Bytes) / seconds;
  const double task_rate = (s.TasksDone - first.Tasks) / seconds;
  std::string rate = ", " + ByteAmount(static_cast<uint64_t>(byte_rate)) + "/s";
  // File sizes are not in the task list: the estimate goes by tasks.
  if (task_rate > 0 && s.TasksTotal > s.TasksDone) {
    // With 100 tasks done in 5 seconds and 1,800 left, the rate is 20 a second and the estimate 90
    // seconds, shown as "2 min".
    rate += ", još oko "_cp1250 + Duration((s.TasksTotal - s.TasksDone) / task_rate);
  }
  return rate;
}

std::string TzeRunProgress::Line(Clock::time_point now) {
  const TzeRunProgressSnapshot s = Read();
  if (s.Phase == TzeRunPhase::Idle) return {};
  if (s.Phase == TzeRunPhase::Starting) return "Sinkronizacija: provjera mapa projekata";
  if (s.Phase == TzeRunPhase::Connecting) {
    return Format("Sinkronizacija: spajanje na %s:%d", {s.Host, s.Port});
  }
  std::string line = Format("Sinkronizacija projekta %s", {s.Project});
  if (s.ProjectCount > 1) line += Format(" (%d od %d)", {s.ProjectIndex + 1, s.ProjectCount});
  // Scanning and waiting return before the counts, because the total stays zero until Tasks sets
  // it.
  if (s.Phase == TzeRunPhase::Scanning) return line + ": pregled mape";
  if (s.Phase == TzeRunPhase::Waiting) return line + ": čeka se popis izmjena"_cp1250;
  line += ": " + GroupedNumber(static_cast<uint64_t>(s.TasksDone)) + " od " +
          GroupedNumber(static_cast<uint64_t>(s.TasksTotal)) + " " +
          CroatianNounFor(s.TasksTotal, kChangesNoun) + ", " + ByteAmount(s.Bytes);
  if (s.Phase == TzeRunPhase::Flushing) return line + ", zapisivanje na disk";

  // Only the transferring phase gets this far, so no other phase adds readings to the rate.
  line += Rate(s, now);
  if (s.FileInHand) {
    line += Format("; datoteka %s: %s od %s",
                   {s.CurrentFile, ByteAmount(s.FileBytes), ByteAmount(s.FileSize)});
  }
  return line;
}

}  // namespace zelmora
