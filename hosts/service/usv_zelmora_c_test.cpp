#include "hosts/service/usv_zelmora_c.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/default_module.h"
#include "core/testing/module_fixture.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/mutex.h"
#include "testsupport/temp_folder.h"
#include "testsupport/thread_state.h"

namespace zelmora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A module whose run is a bare poll loop over its service, recording every
// hook the service calls and counting the loop's ticks.
class RecordingModule : public TdmCustomZelmoraC {
 public:
  explicit RecordingModule(TComponent* owner) : TdmCustomZelmoraC(owner) {}

  std::vector<std::string> Calls() {
    MutexLock guard(lock_);
    return calls_;
  }
  std::atomic<int> ticks{0};
  std::atomic<bool> executing{false};
  bool fail_start = false;
  bool fail_shutdown = false;
  bool refuse_pause = false;

 protected:
  void DoStart(TComponent*, bool&) override {
    Record("start");
    if (fail_start) throw Exception("port 1976 in use");
  }
  void DoExecute(TComponent* sender) override {
    Record("execute");
    EXPECT_EQ(sender, Owner());
    executing = true;
    while (!Service()->Terminated()) {
      Service()->Sleep(1000);
      Service()->HandlePendingWork();
      ++ticks;
    }
  }
  void DoStop(TComponent*, bool&) override { Record("stop"); }
  void DoPause(TComponent*, bool& paused) override {
    Record("pause");
    if (refuse_pause) paused = false;
  }
  void DoContinue(TComponent*, bool&) override { Record("continue"); }
  void DoShutdown(TComponent*) override {
    Record("shutdown");
    if (fail_shutdown) throw Exception("disk gone");
  }

 private:
  void Record(const char* call) {
    MutexLock guard(lock_);
    calls_.push_back(call);
  }
  Mutex lock_;
  std::vector<std::string> calls_ GUARDED_BY(lock_);
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallControlSignals();
    while (TakeControlRequest(0)) {
    }
  }
  void TearDown() override {
    if (driver_.joinable()) driver_.join();
    service_.reset();
    RemoveControlSignals();
    while (TakeControlRequest(0)) {
    }
  }

  // The service belongs to the fixture, so that it outlives the driver
  // thread (joined first in TearDown), which reads the module.
  TTumelZelmoraC* MakeService(std::function<void(RecordingModule&)> setup = {}) {
    service_ = std::make_unique<TTumelZelmoraC>(
        [this, setup](TComponent* owner) {
          auto created = std::make_unique<RecordingModule>(owner);
          module_ = created.get();
          if (setup) setup(*created);
          return created;
        },
        [](TdmCustomZelmoraC&) { return std::string("Sinhronizacija završena"_cp1250); });
    return service_.get();
  }

  // Sends the signals from another thread once the loop runs; each step may
  // also check the module's state. Before the next step the service thread
  // (the caller, which goes on to Run) has carried out what the step sent:
  // it is back waiting on the request queue, in its tick or its pause. The
  // last step ends the service.
  void Drive(std::vector<std::function<void()>> steps) {
    const pid_t service_thread = testing::CurrentThreadId();
    driver_ = std::thread([this, steps, service_thread] {
      while (!module_ || !module_->executing) std::this_thread::sleep_for(5ms);
      for (size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        if (i + 1 < steps.size()) {
          EXPECT_TRUE(testing::WaitUntilWaitingOnADescriptor(service_thread)) << "step " << i;
        }
      }
    });
  }
  static std::function<void()> Send(int signal) {
    return [signal] { ::kill(::getpid(), signal); };
  }

  RecordingModule* module_ = nullptr;
  std::thread driver_;
  std::unique_ptr<TTumelZelmoraC> service_;
};

TEST_F(ServiceTest, ModuleIsOwnedByTheServiceAndSeesIt) {
  auto service = MakeService();
  ASSERT_NE(service->Module(), nullptr);
  EXPECT_EQ(service->Module()->Service(), service);
}

TEST_F(ServiceTest, StopSignalEndsTheLoopWithinATick) {
  auto service = MakeService();
  Drive({Send(SIGTERM)});
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(service->Run(), 0);
  // The tick of 1000 ms ends early on the request.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 900ms);
  EXPECT_THAT(module_->Calls(), ElementsAre("start", "execute", "stop"));
}

TEST_F(ServiceTest, InterruptAlsoStops) {
  auto service = MakeService();
  Drive({Send(SIGINT)});
  EXPECT_EQ(service->Run(), 0);
  EXPECT_THAT(module_->Calls(), ElementsAre("start", "execute", "stop"));
}

TEST_F(ServiceTest, PauseHoldsTheLoopUntilContinue) {
  auto service = MakeService();
  std::atomic<int> ticks_when_paused{-1};
  Drive({Send(SIGTSTP),
         [&] {
           EXPECT_TRUE(service->Paused());
           ticks_when_paused = module_->ticks.load();
         },
         [&] {
           // Over a whole tick later the loop has not moved on.
           std::this_thread::sleep_for(1100ms);
           EXPECT_EQ(module_->ticks.load(), ticks_when_paused.load());
           ::kill(::getpid(), SIGCONT);
         },
         [&] { EXPECT_FALSE(service->Paused()); }, Send(SIGTERM)});
  EXPECT_EQ(service->Run(), 0);
  EXPECT_THAT(module_->Calls(), ElementsAre("start", "execute", "pause", "continue", "stop"));
  EXPECT_GT(module_->ticks.load(), ticks_when_paused.load());
}

TEST_F(ServiceTest, StopWhilePausedEndsTheService) {
  auto service = MakeService();
  Drive({Send(SIGTSTP), Send(SIGTERM)});
  EXPECT_EQ(service->Run(), 0);
  EXPECT_THAT(module_->Calls(), ElementsAre("start", "execute", "pause", "stop"));
}

TEST_F(ServiceTest, ContinueWithoutPauseAndRefusedPauseLeaveTheServiceRunning) {
  auto service = MakeService([](RecordingModule& module) { module.refuse_pause = true; });
  Drive({Send(SIGCONT), Send(SIGTSTP), [&] { EXPECT_FALSE(service->Paused()); }, Send(SIGCONT),
         Send(SIGTERM)});
  EXPECT_EQ(service->Run(), 0);
  EXPECT_THAT(module_->Calls(), ElementsAre("start", "execute", "pause", "stop"));
}

TEST_F(ServiceTest, ShutdownEndsTheServiceEvenWhenItsHandlerFails) {
  auto service = MakeService([](RecordingModule& module) { module.fail_shutdown = true; });
  Drive({Send(SIGPWR)});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service->Run(), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Service failed on shutdown: disk gone"));
  EXPECT_THAT(module_->Calls(), ElementsAre("start", "execute", "shutdown"));
}

TEST_F(ServiceTest, FailedStartEndsWithoutRunAndNonZeroStatus) {
  auto service = MakeService([](RecordingModule& module) { module.fail_start = true; });
  ::testing::internal::CaptureStderr();
  EXPECT_NE(service->Run(), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Service failed on start: port 1976 in use"));
  EXPECT_THAT(module_->Calls(), ElementsAre("start"));
}

TEST_F(ServiceTest, FailedModuleCreationLeavesAServiceWithoutModule) {
  ::testing::internal::CaptureStderr();
  TTumelZelmoraC service(
      [](TComponent*) -> std::unique_ptr<TdmCustomZelmoraC> { throw Exception("out of memory"); },
      {});
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("out of memory"));
  EXPECT_EQ(service.Module(), nullptr);
  EXPECT_EQ(service.Run(), 0);  // nothing to run: the service just stops
}

// Receives what the service reports to systemd through NOTIFY_SOCKET.
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifyListener() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      messages.emplace_back(buffer, n);
    }
    return messages;
  }

 private:
  std::string path_;
  int fd_;
};

TEST_F(ServiceTest, ReportsReadinessOutcomePauseAndStoppingToSystemd) {
  testing::TempFolder folder;
  NotifyListener listener(folder / "notify");
  auto service = MakeService();
  Drive({Send(SIGTSTP), Send(SIGCONT), Send(SIGTERM)});
  EXPECT_EQ(service->Run(), 0);
  // The outcome is sent as UTF-8 ("završena").
  EXPECT_THAT(listener.Messages(), ElementsAre("READY=1",
                                               "STATUS=Sinhronizacija zavr\xC5\xA1"
                                               "ena",
                                               "STATUS=Pauzirano",
                                               "STATUS=Sinhronizacija zavr\xC5\xA1"
                                               "ena",
                                               "STOPPING=1"));
}

}  // namespace
}  // namespace zelmora

namespace zelmora {
namespace {

// The client module with its real poll loop; its runs are only counted, and
// it starts no web server (nothing here needs one).
class CountingClientModule : public TdmDefaultZelmoraC {
 public:
  explicit CountingClientModule(TComponent* owner) : TdmDefaultZelmoraC(owner) {}
  void Synchronize() override {
    MutexLock guard(lock);
    ++runs;
    ran.NotifyAll();
  }
  // Waits for `count` runs; false when they did not come in time.
  bool WaitForRuns(int count, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    MutexLock guard(lock);
    while (runs < count) {
      if (!ran.WaitUntil(lock, until)) break;
    }
    return runs >= count;
  }
  int Runs() {
    MutexLock guard(lock);
    return runs;
  }

  Mutex lock;
  CondVar ran;
  int runs GUARDED_BY(lock) = 0;

 protected:
  void DoStart(TComponent*, bool&) override {}
};

// The daemon's service whose every tick lasts an hour: within a test, only
// a wake can end one.
class HourTickService : public TTumelZelmoraC {
 public:
  using TTumelZelmoraC::TTumelZelmoraC;
  void Sleep(int) override { TTumelZelmoraC::Sleep(3'600'000); }
};

TEST(ServiceWakeTest, RunRequestWakesTheLoopAndStopStillEndsAnHourLongTick) {
  InstallControlSignals();
  while (TakeControlRequest(0)) {
  }
  testing::ConfigFolders folders;
  CountingClientModule* module = nullptr;
  HourTickService service(
      [&](TComponent* owner) {
        auto created = std::make_unique<CountingClientModule>(owner);
        module = created.get();
        return created;
      },
      [](TdmCustomZelmoraC&) { return std::string("Sinhronizacija završena"_cp1250); });
  ASSERT_NE(module, nullptr);
  std::atomic<bool> done{false};
  std::thread driver([&] {
    // The first run is the module's own; every later one comes from the loop.
    EXPECT_TRUE(module->WaitForRuns(1, 120s));
    for (int run = 2; run <= 3; ++run) {
      // Refused only while the loop runs; the counted runs end before
      // Running drops, so retry until the loop has left the run.
      for (;;) {
        try {
          module->RequestRun();
          break;
        } catch (const Exception&) {
          std::this_thread::yield();
        }
      }
      if (!module->WaitForRuns(run, 120s)) {
        ADD_FAILURE() << "run " << run << " waited for the tick";
        break;
      }
    }
    ::kill(::getpid(), SIGTERM);
    done = true;
  });
  EXPECT_EQ(service.Run(), 0);
  driver.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(module->Runs(), 3);  // and no more: each wake served one request
  EXPECT_FALSE(module->RunRequested);
  RemoveControlSignals();
  while (TakeControlRequest(0)) {
  }
}

}  // namespace
}  // namespace zelmora
