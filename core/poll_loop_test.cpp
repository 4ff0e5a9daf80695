// The poll loops, driven by fake hosts that count ticks instead of sleeping,
// and a module whose runs only record when they happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/default_module.h"
#include "core/string_table.h"
#include "core/testing/module_fixture.h"
#include "eventlog/event_log.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "testsupport/scripted_sync_server.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// What both fake hosts share: ticks are counted, the loop ends after
// `tick_limit` ticks or when `stop` is set, and `between_ticks` runs as the
// pending work after each tick.
struct FakeTicks {
  int ticks = 0;
  int tick_limit = 0;
  bool stop = false;
  std::vector<int> tick_lengths;
  std::function<void(int tick)> between_ticks;
  // "wake" and "drop" calls, with the tick at which they came.
  std::vector<std::string> wakes;

  bool Terminated() const { return stop || ticks >= tick_limit; }
  void Sleep(int milliseconds) {
    ++ticks;
    tick_lengths.push_back(milliseconds);
  }
  void HandlePendingWork() {
    if (between_ticks) between_ticks(ticks);
  }
  void Wake() { wakes.push_back("wake " + std::to_string(ticks)); }
  void DropWake() { wakes.push_back("drop " + std::to_string(ticks)); }
};

class FakeService : public TzeService, public FakeTicks {
 public:
  bool Terminated() override { return FakeTicks::Terminated(); }
  void Sleep(int milliseconds) override { FakeTicks::Sleep(milliseconds); }
  void HandlePendingWork() override { FakeTicks::HandlePendingWork(); }
  void Wake() override { FakeTicks::Wake(); }
  void DropWake() override { FakeTicks::DropWake(); }
  void LogMessage(const std::string&, int, int, int) override {}
};

class FakeApplication : public testing::RecordingApplication, public FakeTicks {
 public:
  bool Terminated() override { return FakeTicks::Terminated(); }
  void Sleep(int milliseconds) override { FakeTicks::Sleep(milliseconds); }
  void HandlePendingWork() override { FakeTicks::HandlePendingWork(); }
  void Wake() override { FakeTicks::Wake(); }
  void DropWake() override { FakeTicks::DropWake(); }
};

// Records the tick at which each run starts; `during_run` runs inside a run.
class CountingModule : public TdmDefaultZelmoraC {
 public:
  CountingModule(TComponent* owner, FakeTicks& host) : TdmDefaultZelmoraC(owner), host_(host) {}

  void Synchronize() override {
    runs_at.push_back(host_.ticks);
    running_seen.push_back(Running);
    if (during_run) during_run(static_cast<int>(runs_at.size()));
  }

  std::vector<int> runs_at;
  std::vector<bool> running_seen;
  std::function<void(int run)> during_run;

 private:
  FakeTicks& host_;
};

class PollLoopTest : public ::testing::Test {
 protected:
  testing::ConfigFolders folders_;
  FakeService service_;
  FakeApplication app_;  // installed as Application() for the test's life
};

TEST_F(PollLoopTest, ServiceLoopTicksOneSecondAndRunsEveryIntervalAfterThePreviousRun) {
  CountingModule module(&service_, service_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 1; });
  service_.tick_limit = 125;

  module.Execute(nullptr);

  // The first interval run after 59 ticks (the counter is raised before it is
  // tested), the next ones 60 ticks after the previous run.
  EXPECT_THAT(module.runs_at, ElementsAre(0, 59, 119));
  EXPECT_THAT(module.running_seen, ElementsAre(false, true, true));
  EXPECT_EQ(service_.ticks, 125);
  EXPECT_THAT(service_.tick_lengths, ::testing::Each(1000));
  EXPECT_EQ(app_.ticks, 0);
  EXPECT_FALSE(module.Running);
}

TEST_F(PollLoopTest, ApplicationLoopTicksTwoHundredMilliseconds) {
  CountingModule module(nullptr, app_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 1; });
  app_.tick_limit = 61;

  module.Execute(nullptr);

  EXPECT_THAT(module.runs_at, ElementsAre(0, 59));
  EXPECT_THAT(app_.tick_lengths, ::testing::Each(200));
  EXPECT_EQ(service_.ticks, 0);
}

TEST_F(PollLoopTest, IntervalZeroOrNegativeRunsAtEveryTest) {
  for (int interval : {0, -5}) {
    FakeService service;
    CountingModule module(&service, service);
    EditSettings(module, [&](TzeSettings& s) { s.PollInterval = interval; });
    service.tick_limit = 4;

    module.Execute(nullptr);

    EXPECT_THAT(module.runs_at, ElementsAre(0, 0, 1, 2, 3)) << "interval " << interval;
  }
}

TEST_F(PollLoopTest, HugeIntervalDoesNotOverflow) {
  CountingModule module(&service_, service_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 2147483647; });
  service_.tick_limit = 100;
  module.Execute(nullptr);
  EXPECT_THAT(module.runs_at, ElementsAre(0));
}

TEST_F(PollLoopTest, TwoRequestsBetweenTestsStartOneRun) {
  CountingModule module(&service_, service_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 1; });
  service_.tick_limit = 70;
  service_.between_ticks = [&](int tick) {
    if (tick == 5) {
      module.RequestRun();
      module.RequestRun();
    }
  };

  module.Execute(nullptr);

  // The request restarts the interval: the next run comes 60 ticks later.
  EXPECT_THAT(module.runs_at, ElementsAre(0, 5, 65));
  EXPECT_FALSE(module.RunRequested);
  // The first request wakes the tick, the second finds it pending; each
  // loop-driven run drops what wakes are left, so the next tick is whole.
  EXPECT_THAT(service_.wakes, ElementsAre("wake 5", "drop 5", "drop 65"));
}

TEST_F(PollLoopTest, RequestDuringALoopRunIsRefusedAndNotQueued) {
  CountingModule module(&service_, service_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 1; });
  service_.tick_limit = 100;
  std::vector<std::string> refusals;
  module.during_run = [&](int run) {
    if (run != 2) return;
    try {
      module.RequestRun();
    } catch (const Exception& e) {
      refusals.push_back(e.Message());
    }
  };

  module.Execute(nullptr);

  EXPECT_THAT(refusals, ElementsAre("Sinhronizacija se već izvršava"_cp1250));
  EXPECT_THAT(module.runs_at, ElementsAre(0, 59));
  EXPECT_FALSE(module.RunRequested);
}

TEST_F(PollLoopTest, RequestDuringTheFirstRunIsServedAtTheFirstTest) {
  CountingModule module(&service_, service_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 1; });
  service_.tick_limit = 100;
  module.during_run = [&](int run) {
    if (run == 1) module.RequestRun();  // must not raise: the first run is not loop-driven
  };

  module.Execute(nullptr);

  EXPECT_THAT(module.runs_at, ElementsAre(0, 0, 60));
  // Before the loop there is no tick to wake.
  EXPECT_THAT(service_.wakes, ElementsAre("drop 0", "drop 60"));
}

TEST_F(PollLoopTest, PendingRequestWhenTheIntervalElapsesStartsOneRun) {
  CountingModule module(&service_, service_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 1; });
  service_.tick_limit = 125;
  service_.between_ticks = [&](int tick) {
    if (tick == 59) module.RequestRun();  // pending at the test where the interval elapses
  };

  module.Execute(nullptr);

  // Had the run not cleared the request, another would follow at tick 60.
  EXPECT_THAT(module.runs_at, ElementsAre(0, 59, 119));
}

TEST_F(PollLoopTest, StopDuringARunTakesEffectAtTheNextTest) {
  CountingModule module(&service_, service_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 0; });
  service_.tick_limit = 100;
  module.during_run = [&](int run) {
    if (run == 3) service_.stop = true;
  };

  module.Execute(nullptr);

  EXPECT_THAT(module.runs_at, ElementsAre(0, 0, 1));
  EXPECT_EQ(service_.ticks, 2);
}

TEST_F(PollLoopTest, ARunThatRaisesEndsTheLoopWithTheFlagsCleared) {
  CountingModule module(&service_, service_);
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 1; });
  service_.tick_limit = 100;
  service_.between_ticks = [&](int tick) {
    if (tick == 3) module.RequestRun();
  };
  module.during_run = [&](int run) {
    if (run == 2) throw std::runtime_error("out of memory");
  };

  EXPECT_THROW(module.Execute(nullptr), std::runtime_error);

  EXPECT_THAT(module.runs_at, ElementsAre(0, 3));
  EXPECT_FALSE(module.Running);
  EXPECT_FALSE(module.RunRequested);
}

TEST_F(PollLoopTest, RequestRunSetsTheFlagOnlyWhileIdle) {
  CountingModule module(&service_, service_);
  module.RequestRun();
  EXPECT_TRUE(module.RunRequested);
  module.RequestRun();
  EXPECT_TRUE(module.RunRequested);

  module.Running = true;
  module.RunRequested = false;
  EXPECT_THROW(module.RequestRun(), Exception);
  EXPECT_FALSE(module.RunRequested);
}

// Real runs against a scripted server that refuses, then accepts: the tick of
// each run's start and the delays the event log announced.
class RetryingModule : public TdmDefaultZelmoraC {
 public:
  RetryingModule(TComponent* owner, FakeTicks& host, uint16_t port, int32_t interval)
      : TdmDefaultZelmoraC(owner), host_(host) {
    EditSettings(*this, [&](TzeSettings& s) {
      s.Server = "127.0.0.1";
      s.Port = port;
      s.PollInterval = interval;
      s.Projects = {{"p", mirror_.Path()}};
    });
  }

  void Synchronize() override {
    runs_at.push_back(host_.ticks);
    TdmDefaultZelmoraC::Synchronize();
    failures.push_back(ConnectionFailures);
  }

  // The "Novi pokušaj spajanja za N s" entries' N, oldest first.
  std::vector<int> AnnouncedDelays() const {
    std::vector<int> delays;
    const std::string start = "Novi pokušaj spajanja za "_cp1250;
    for (int i = EventLog->Count() - 1; i >= 0; --i) {
      const std::string text = EventLog->Items(i).Text;
      if (text.rfind(start, 0) == 0) delays.push_back(std::stoi(text.substr(start.size())));
    }
    return delays;
  }

  // The ticks between one run's start and the next's.
  std::vector<int> Gaps() const {
    std::vector<int> gaps;
    for (size_t i = 1; i < runs_at.size(); ++i) gaps.push_back(runs_at[i] - runs_at[i - 1]);
    return gaps;
  }

  std::vector<int> runs_at;
  std::vector<int> failures;

 private:
  FakeTicks& host_;
  testing::TempFolder mirror_;
};

using Answer = testing::ScriptedSyncServer::Answer;

TEST_F(PollLoopTest, RefusedRunsRetryAfterDoublingRandomDelaysThenTheIntervalHoldsAgain) {
  testing::ScriptedSyncServer server("", "");
  // Refused twice, then cut before the project's task list.
  server.Script({Answer::Refuse, Answer::Refuse, Answer::Cut, Answer::Serve, Answer::FailProject,
                 Answer::Serve});
  RetryingModule module(&service_, service_, server.Port(), 10);
  // Three failures (at most 90 + 180 + 360 ticks), then two whole intervals.
  service_.tick_limit = 90 + 180 + 360 + 600 + 600 + 1;

  module.Execute(nullptr);

  ASSERT_EQ(module.runs_at.size(), 6u) << ::testing::PrintToString(module.runs_at);
  EXPECT_THAT(module.failures, ElementsAre(1, 2, 3, 0, 0, 0));
  const std::vector<int> gaps = module.Gaps();
  const std::vector<int> delays = module.AnnouncedDelays();
  ASSERT_EQ(delays.size(), 3u);
  // Each delay within its doubled bounds, and the run came when it said
  // (the first counted from the loop's entry, one sleep sooner).
  const int low[] = {30, 60, 120};
  const int high[] = {90, 180, 360};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(delays[i], low[i]) << i;
    EXPECT_LT(delays[i], high[i]) << i;
    EXPECT_EQ(gaps[i], delays[i] - (i == 0 ? 1 : 0)) << i;
  }
  // After the success and after the project's failure: the interval.
  EXPECT_EQ(gaps[3], 600);
  EXPECT_EQ(gaps[4], 600);
  EXPECT_EQ(server.Connections(), 6);
}

TEST_F(PollLoopTest, RetryDelaysAreCappedByTheIntervalOrFiveMinutesWithoutOne) {
  struct Case {
    int32_t interval;
    int cap_ticks;
  };
  for (const Case c : {Case{2, 120}, Case{0, 300}, Case{-3, 300}}) {
    SCOPED_TRACE(c.interval);
    FakeService service;
    testing::ScriptedSyncServer server("", "");
    server.Script(std::vector<Answer>(6, Answer::Refuse));
    RetryingModule module(&service, service, server.Port(), c.interval);
    service.tick_limit = 90 + 5 * c.cap_ticks + 3;  // at most

    module.Execute(nullptr);

    ASSERT_GE(module.runs_at.size(), 7u) << ::testing::PrintToString(module.runs_at);
    const std::vector<int> gaps = module.Gaps();
    for (size_t i = 0; i < 6; ++i) EXPECT_LE(gaps[i], c.cap_ticks) << i;
    // From the fifth refusal on (480 s and more) the cap cuts the range:
    // the delays spread over its upper half.
    EXPECT_GE(gaps[4], c.cap_ticks / 2);
    EXPECT_GE(gaps[5], c.cap_ticks / 2);
    if (c.interval <= 0) {
      // Served again: back to a run at every tick.
      EXPECT_THAT(std::vector<int>(gaps.begin() + 6, gaps.end()), ::testing::Each(1));
      EXPECT_GT(gaps.size(), 6u);
    }
  }
}

TEST_F(PollLoopTest, DesktopLoopCountsTheRetryInItsOwnTicks) {
  testing::ScriptedSyncServer server("", "");
  server.Script({Answer::Refuse});
  RetryingModule module(nullptr, app_, server.Port(), 60);
  app_.tick_limit = 5 * 90 + 3600 + 1;

  module.Execute(nullptr);

  ASSERT_EQ(module.runs_at.size(), 3u) << ::testing::PrintToString(module.runs_at);
  const std::vector<int> delays = module.AnnouncedDelays();
  ASSERT_EQ(delays.size(), 1u);
  EXPECT_EQ(module.Gaps()[0], delays[0] * 5 - 1);  // 200 ms ticks
  EXPECT_EQ(module.Gaps()[1], 3600);
}

// The real application host: a wake from another thread, or one that came
// before, ends a sleep of an hour.
TEST(ApplicationWakeTest, WakeEndsAnHourLongSleep) {
  for (bool wake_first : {true, false}) {
    TzeApplication app;
    std::mutex lock;
    std::condition_variable woke;
    bool slept = false;
    if (wake_first) app.Wake();
    std::thread sleeper([&] {
      app.Sleep(3'600'000);
      std::lock_guard guard(lock);
      slept = true;
      woke.notify_all();
    });
    if (!wake_first) app.Wake();
    bool ended;
    {
      std::unique_lock guard(lock);
      ended = woke.wait_for(guard, std::chrono::seconds(60), [&] { return slept; });
    }
    EXPECT_TRUE(ended) << (wake_first ? "wake before the sleep" : "wake during the sleep");
    while (!ended) {  // let the thread go however the test went
      app.Wake();
      std::unique_lock guard(lock);
      ended = woke.wait_for(guard, std::chrono::milliseconds(100), [&] { return slept; });
    }
    sleeper.join();
  }
}

}  // namespace
}  // namespace zelmora
