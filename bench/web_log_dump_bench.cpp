// The event log page: page 1 without a filter must cost the same for any log
// size (the walk stops when the page is full); a filter that matches only the
// oldest entry walks the whole log, so its cost grows linearly; and a writer
// waits no longer than that one walk. The largest log is a full one: the log
// keeps at most TtuEventLog::kMaxEntries entries, so a larger count would
// measure that many and drop the oldest entry the filter looks for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "eventlog/event_log.h"
#include "platform/cp1250_literal.h"
#include "web/log_dump.h"
#include "web/resources.h"

namespace zelmora {
namespace {

constexpr int64_t kFull = TtuEventLog::kMaxEntries;

// Logs are filled once per size and kept: filling a full log takes a while
// and is not what is measured.
const TtuEventLog& LogOf(int64_t entries) {
  static std::map<int64_t, std::unique_ptr<TtuEventLog>> logs;
  auto& log = logs[entries];
  if (!log) {
    log = std::make_unique<TtuEventLog>();
    log->Add("najstariji zapis: GREŠKA u mreži"_cp1250);
    for (int64_t i = 1; i < entries; ++i) {
      log->Add("Sinkronizacija projekta tumel završena, zapis "_cp1250 + std::to_string(i));
    }
  }
  return *log;
}

void BM_EventLogPage1(benchmark::State& state) {
  const TtuEventLog& log = LogOf(state.range(0));
  const std::string page = GetResourceText("eventlog");
  for (auto _ : state) benchmark::DoNotOptimize(DumpEventLog(log, page, "1", "", 20));
  state.counters["entries"] = log.Count();
}
BENCHMARK(BM_EventLogPage1)->Arg(100)->Arg(kFull)->Unit(benchmark::kMicrosecond);

void BM_EventLogFilterOldestOnly(benchmark::State& state) {
  const TtuEventLog& log = LogOf(state.range(0));
  const std::string page = GetResourceText("eventlog");
  for (auto _ : state) benchmark::DoNotOptimize(DumpEventLog(log, page, "1", "greŠka"_cp1250, 20));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["entries"] = log.Count();
}
BENCHMARK(BM_EventLogFilterOldestOnly)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(kFull)
    ->Unit(benchmark::kMillisecond);

// One filtered walk over a log nearly full while a writer adds (room is left
// for the writer's entries, so that none is dropped meanwhile): the longest
// time one Add waited, against the time of the walk.
void BM_WriterWaitDuringFilteredWalk(benchmark::State& state) {
  auto log = std::make_unique<TtuEventLog>();
  log->Add("najstariji zapis: GREŠKA"_cp1250);
  for (int64_t i = 1; i < kFull - kFull / TtuEventLog::kBlocks; ++i) {
    log->Add("zapis " + std::to_string(i));
  }
  const std::string page = GetResourceText("eventlog");
  double worst_wait_ms = 0, walk_ms = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    double worst = 0;
    std::thread writer([&] {
      while (!done) {
        auto start = std::chrono::steady_clock::now();
        log->Add("novi zapis");
        std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
        if (waited.count() > worst) worst = waited.count();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(DumpEventLog(*log, page, "1", "greŠka"_cp1250, 20));
    walk_ms = std::max(
        walk_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    writer.join();
    worst_wait_ms = std::max(worst_wait_ms, worst);
  }
  state.counters["longest_walk_ms"] = walk_ms;
  state.counters["worst_add_wait_ms"] = worst_wait_ms;
  state.counters["entries"] = log->Count();
}
BENCHMARK(BM_WriterWaitDuringFilteredWalk)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmora
