// The event log's costs as the log grows: adding stays O(1) (entries are kept
// oldest first, so the newest is a push_back), and walking the first page
// touches only that page, however long the log is.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "eventlog/event_log.h"
#include "platform/cp1250_literal.h"

namespace zelmora {
namespace {

constexpr int kAddsPerRun = 1000;

void Fill(TtuEventLog& log, int64_t entries) {
  for (int64_t i = 0; i < entries; ++i) log.Add("Sinkronizacija projekta završena"_cp1250);
}

// The log keeps at most kMaxEntries entries; the largest size is a full log,
// where an Add also drops a block of the oldest now and then.
constexpr int64_t kFull = TtuEventLog::kMaxEntries;

// One Add into a log that already holds range(0) entries. The iteration count
// is fixed so the log is still about that size when the run ends.
void BM_EventLogAdd(benchmark::State& state) {
  TtuEventLog log;
  Fill(log, state.range(0));
  for (auto _ : state) log.Add("Pokrenuta sinkronizacija");
  state.counters["entries_at_end"] = log.Count();
}
BENCHMARK(BM_EventLogAdd)
    ->Arg(1000)
    ->Arg(kFull)
    ->Iterations(kAddsPerRun)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

// For comparison: the same entry inserted in front of a contiguous list of
// range(0) entries, which moves every older entry.
void BM_FrontInsertContiguousForComparison(benchmark::State& state) {
  std::vector<std::unique_ptr<TtuEvent>> list;
  for (int64_t i = 0; i < state.range(0); ++i)
    list.push_back(std::make_unique<TtuEvent>("Sinkronizacija projekta završena"_cp1250, 45000.5));
  for (auto _ : state)
    list.insert(list.begin(), std::make_unique<TtuEvent>("Pokrenuta sinkronizacija", 45000.5));
}
BENCHMARK(BM_FrontInsertContiguousForComparison)
    ->Arg(1000)
    ->Arg(kFull)
    ->Iterations(kAddsPerRun)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

// Page 1 of the event log page: the 20 newest entries, through an enumerator
// that holds the lock, each shown in its display form.
void BM_EventLogWalkFirstPage(benchmark::State& state) {
  TtuEventLog log;
  Fill(log, state.range(0));
  for (auto _ : state) {
    auto walker = log.GetEnumerator();
    for (int row = 0; row < 20 && walker->MoveNext(); ++row) {
      std::string shown = walker->Current().DisplayText();
      benchmark::DoNotOptimize(shown);
    }
  }
}
BENCHMARK(BM_EventLogWalkFirstPage)->Arg(100)->Arg(kFull);

}  // namespace
}  // namespace zelmora
