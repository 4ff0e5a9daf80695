#include "core/run_history.h"

#include "exchange/run_progress.h"
#include "platform/croatian_count.h"
#include "platform/exception.h"

namespace zelmora {

std::string MeasureText(const TzeRunMeasure& measure) {
  const auto seconds = static_cast<long long>(measure.Seconds);
  const std::string length =
      seconds < 120 ? Format("%d s", {seconds}) : Format("%d min", {seconds / 60});
  return Format("trajanje %s, %s, %s",
                {length, CroatianCount(measure.Files, kFilesNoun), ByteAmount(measure.Bytes)});
}

TzeProjectRunRecord TzeRunHistory::Project(const std::string& name) const {
  MutexLock guard(lock_);
  for (const TzeProjectRunRecord& record : history_.Projects) {
    if (record.Project == name) return record;
  }
  TzeProjectRunRecord fresh;
  fresh.Project = name;
  return fresh;
}

void TzeRunHistory::RecordRun(std::vector<TzeProjectRunRecord> projects, TzeRunRecord run,
                              bool task_failed) {
  MutexLock guard(lock_);
  history_.Projects = std::move(projects);
  run.Done = true;
  ++(run.Failed ? history_.RunsFailed : history_.RunsSucceeded);
  if (task_failed) ++history_.TasksFailed;
  history_.NewestRun = std::move(run);
}

void TzeRunHistory::Restore(std::vector<TzeProjectRunRecord> kept) {
  MutexLock guard(lock_);
  if (history_.NewestRun.Done) return;
  history_.Projects = std::move(kept);
}

TzeRunHistorySnapshot TzeRunHistory::Read() const {
  MutexLock guard(lock_);
  return history_;
}

}  // namespace zelmora
