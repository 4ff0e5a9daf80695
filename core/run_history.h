// TzeRunHistory: what the module remembers of its synchronisation runs, for
// the status page, /metrics and /status.json: for each project its last
// attempt with the outcome, message, length, files and bytes, and its last
// success; the newest run as a whole; and since the start, the runs by
// outcome and the tasks that failed. Kept in memory only.
//
// The loop thread writes it once at the end of each run; HTTP threads read
// copies. Guarded by its own lock. It holds one record per project of the
// newest run: projects no longer configured leave it then, so it grows with
// the configuration alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/mutex.h"

namespace zelmora {

// How long a run or a project took and what it moved: tasks done (files)
// and bytes received (task lists and file contents), as the run's progress
// record counts them.
struct TzeRunMeasure {
  double Seconds = 0;
  int64_t Files = 0;
  uint64_t Bytes = 0;
};

// "trajanje 3 s, 12 datoteka, 1,2 MB" (minutes from two minutes on; "1
// datoteka", "3 datoteke"), as the system log's line of a project and the
// status page show it.
std::string MeasureText(const TzeRunMeasure& measure);

struct TzeProjectRunRecord {
  std::string Project;  // its name (Windows-1250)
  // 0 (local) and 0 (Unix seconds) while it has none.
  TDateTime LastAttempt = 0;
  double LastAttemptUnix = 0;
  TDateTime LastSuccess = 0;
  double LastSuccessUnix = 0;
  bool Failed = false;  // the last attempt's outcome
  // The last attempt's outcome as the event log has it; a failure as the
  // system log has it (one line, with where it happened).
  std::string Message;
  TzeRunMeasure Last;  // of the last attempt
  // The last success that carried out tasks (Unix seconds; 0: none yet).
  double LastChangeUnix = 0;
  // Since the start: tasks carried out and bytes received, failed runs'
  // included.
  uint64_t FilesTotal = 0;
  uint64_t BytesTotal = 0;
};

// The newest run as a whole.
struct TzeRunRecord {
  bool Done = false;  // a run has ended since the start
  bool Failed = false;
  std::string Message;  // a failed run's error, as the system log has it
  TzeRunMeasure Measure;
};

struct TzeRunHistorySnapshot {
  std::vector<TzeProjectRunRecord> Projects;  // in the newest run's order
  TzeRunRecord NewestRun;
  uint64_t RunsSucceeded = 0;
  uint64_t RunsFailed = 0;
  uint64_t TasksFailed = 0;
};

class TzeRunHistory {
 public:
  // The project's record, or an empty one with its name.
  TzeProjectRunRecord Project(const std::string& name) const EXCLUDES(lock_);
  // A run has ended: `projects` are the records of every project it had, in
  // its order, and replace all records kept.
  void RecordRun(std::vector<TzeProjectRunRecord> projects, TzeRunRecord run, bool task_failed)
      EXCLUDES(lock_);
  TzeRunHistorySnapshot Read() const EXCLUDES(lock_);
  // Before the first run: the projects' times kept from an earlier start
  // (core/run_state_file.h) become their records, each with no outcome.
  void Restore(std::vector<TzeProjectRunRecord> kept) EXCLUDES(lock_);

 private:
  mutable Mutex lock_;
  TzeRunHistorySnapshot history_ GUARDED_BY(lock_);
};

}  // namespace zelmora
