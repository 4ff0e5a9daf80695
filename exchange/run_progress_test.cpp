// The progress record of a run: its text at each phase, its numbers and
// amounts.
#include "exchange/run_progress.h"
#include "platform/cp1250_literal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace zelmora {
namespace {

using Clock = TzeRunProgress::Clock;
using namespace std::chrono_literals;

TEST(RunProgressTest, NumbersAndAmounts) {
  const std::pair<uint64_t, const char*> numbers[] = {
      {0, "0"},          {999, "999"},        {1000, "1.000"},
      {12345, "12.345"}, {100000, "100.000"}, {1234567, "1.234.567"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(GroupedNumber(value), text);
  const std::pair<uint64_t, const char*> amounts[] = {
      {0, "0 B"},          {999, "999 B"},      {1000, "1,0 kB"},   {1250000000, "1,3 GB"},
      {45000000, "45 MB"}, {9949999, "9,9 MB"}, {999999, "1000 kB"}};
  for (const auto& [value, text] : amounts) EXPECT_EQ(ByteAmount(value), text);
}

TEST(RunProgressTest, LineOfEachPhaseWithRateAndEstimate) {
  TzeRunProgress progress;
  const Clock::time_point t0{};
  EXPECT_EQ(progress.Line(t0), "");
  progress.Begin(2);
  EXPECT_EQ(progress.Line(t0), "Sinkronizacija: provjera mapa projekata");
  progress.Connecting("127.0.0.1", 1974);
  EXPECT_EQ(progress.Line(t0), "Sinkronizacija: spajanje na 127.0.0.1:1974");
  progress.Project(0, "demo");
  EXPECT_EQ(progress.Line(t0), "Sinkronizacija projekta demo (1 od 2): pregled mape");
  progress.SetPhase(TzeRunPhase::Waiting);
  EXPECT_EQ(progress.Line(t0),
            "Sinkronizacija projekta demo (1 od 2): čeka se popis izmjena"_cp1250);
  progress.Tasks(100000);
  for (int i = 0; i < 2345; ++i) progress.TaskDone();
  progress.AddBytes(1200000000);
  // The first reading gives no rate yet.
  EXPECT_EQ(progress.Line(t0),
            "Sinkronizacija projekta demo (1 od 2): 2.345 od 100.000 izmjena, 1,2 GB");
  // Two seconds later: 10.000 tasks and 90 MB more.
  for (int i = 0; i < 10000; ++i) progress.TaskDone();
  progress.AddBytes(90000000);
  EXPECT_EQ(progress.Line(t0 + 2s),
            "Sinkronizacija projekta demo (1 od 2): 12.345 od 100.000 "
            "izmjena, 1,3 GB, 45 MB/s, još oko 18 s"_cp1250);
  progress.SetPhase(TzeRunPhase::Flushing);
  EXPECT_EQ(progress.Line(t0 + 3s),
            "Sinkronizacija projekta demo (1 od 2): 12.345 od 100.000 "
            "izmjena, 1,3 GB, zapisivanje na disk");
  // The next project starts its own counts and rate; bytes are the run's.
  progress.Project(1, "drugi");
  progress.Tasks(10);
  EXPECT_EQ(progress.Line(t0 + 4s),
            "Sinkronizacija projekta drugi (2 od 2): 0 od 10 izmjena, 1,3 GB");
  progress.End();
  EXPECT_FALSE(progress.Active());
  EXPECT_EQ(progress.Line(t0 + 5s), "");
}

// The file whose content is coming in: its path and its bytes so far of the
// size its stream announced, from the stream's start until the next task;
// never for the task list's stream, nor for a task that receives nothing.
TEST(RunProgressTest, LineShowsTheFileInHand) {
  TzeRunProgress progress;
  progress.SetPathShower([](const std::string&, const std::string& params) {
    return params.substr(0, params.find('|'));
  });
  const Clock::time_point t0{};
  progress.Begin(1);
  progress.Project(0, "demo");
  progress.SetPhase(TzeRunPhase::Waiting);
  progress.StreamStarting(2000);  // the task list
  progress.AddBytes(2000);
  progress.Tasks(31);
  const std::string head = "Sinkronizacija projekta demo: 0 od 31 izmjena, ";
  EXPECT_EQ(progress.Line(t0), head + "2,0 kB");

  progress.TaskStarting("add_file", "a\velika.bin|45000");
  EXPECT_EQ(progress.Line(t0), head + "2,0 kB");
  progress.StreamStarting(30000000);
  EXPECT_EQ(progress.Line(t0), head + "2,0 kB; datoteka a\velika.bin: 0 B od 30 MB");
  progress.AddBytes(12000000);
  EXPECT_EQ(progress.Line(t0 + 2s),
            head + "12 MB, 6,0 MB/s; datoteka a\velika.bin: 12 MB od 30 MB");
  progress.AddBytes(18000000);
  progress.TaskDone();
  progress.TaskStarting("delete_file", "stara.txt");
  const std::string line = progress.Line(t0 + 3s);
  EXPECT_EQ(line.find("datoteka"), std::string::npos) << line;
  progress.TaskStarting("add_file", "b.txt|45000");
  progress.StreamStarting(0);
  EXPECT_NE(progress.Line(t0 + 4s).find("; datoteka b.txt: 0 B od 0 B"), std::string::npos);
  progress.Project(1, "drugi");
  progress.Tasks(1);
  EXPECT_EQ(progress.Line(t0 + 5s).find("datoteka"), std::string::npos);
}

// The watcher of a reader on the run's thread: called at every phase (the
// end included) and otherwise at most once per spacing, however many tasks
// and blocks there are; with no spacing, at each of them.
TEST(RunProgressTest, WatcherIsCalledAtPhasesAndSpacedOutBetween) {
  TzeRunProgress progress;
  std::vector<std::pair<TzeRunPhase, uint64_t>> seen;  // phase and bytes at each call
  progress.SetWatcher([&] { seen.emplace_back(progress.Phase(), progress.Bytes()); }, 1h);
  progress.Begin(1);
  progress.Project(0, "demo");
  progress.Tasks(1000);
  for (int i = 0; i < 1000; ++i) {
    progress.AddBytes(10);
    progress.TaskDone();
  }
  progress.End();
  const std::vector<std::pair<TzeRunPhase, uint64_t>> expected = {{TzeRunPhase::Starting, 0},
                                                                  {TzeRunPhase::Scanning, 0},
                                                                  {TzeRunPhase::Transferring, 0},
                                                                  {TzeRunPhase::Transferring, 10},
                                                                  {TzeRunPhase::Idle, 10000}};
  EXPECT_EQ(seen, expected);

  seen.clear();
  progress.SetWatcher([&] { seen.emplace_back(progress.Phase(), progress.Bytes()); }, 0s);
  progress.Begin(1);
  for (int i = 0; i < 10; ++i) progress.TaskDone();
  progress.AddBytes(5);
  EXPECT_EQ(seen.size(), 12u);  // Starting, ten tasks, one block

  seen.clear();
  progress.SetWatcher(nullptr);
  progress.TaskDone();
  progress.End();
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace zelmora
