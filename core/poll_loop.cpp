// TdmDefaultZelmoraC's run phase: one synchronisation at once, then the poll
// loop of the host it runs in, and the run requests of the web interface.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/application.h"
#include "core/default_module.h"
#include "core/retry_schedule.h"
#include "core/run_state_file.h"
#include "core/service.h"
#include "core/string_table.h"
#include "eventlog/event_log.h"
#include "platform/cp1250_literal.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"
#include "platform/mutex.h"
#include "platform/random.h"
#include "platform/run_lock.h"

namespace zelmora {

namespace {

constexpr int kServiceTickMilliseconds = 1000;
constexpr int kApplicationTickMilliseconds = 200;
constexpr int64_t kTicksPerMinute = 60;

}  // namespace

void TdmDefaultZelmoraC::DoExecute(TComponent*) {
  if (!StateFolder.empty()) RunHistory.Restore(ReadRunStateFile(StateFile()));
  // The first run is not loop-driven: it leaves both run flags alone, so a
  // request made during it is accepted and served at the loop's first test.
  TzeLoopHost& host = Service() ? static_cast<TzeLoopHost&>(*Service()) : Application();
  if (!SynchronizeLocked(host, Service() ? kServiceTickMilliseconds : kApplicationTickMilliseconds))
    return;
  if (Service())
    ServiceLoop();
  else
    ApplicationLoop();
}

std::string TdmDefaultZelmoraC::StateFile() const { return StateFolder + "/" + kRunStateFileName; }

std::string TdmDefaultZelmoraC::RunLockFile() const { return StateFolder + "/run.lock"; }

bool TdmDefaultZelmoraC::AwaitRunLock(TzeLoopHost& host, int tick_milliseconds) {
  if (StateFolder.empty() || run_lock_failed_) return true;
  try {
    if (!run_lock_) {
      run_lock_ =
          std::make_unique<RunLock>(MakeStateFolder(StateFolder), "run.lock", RunLockFile());
    }
    bool said = false;
    while (!run_lock_->TryLock()) {
      if (!said) {
        const std::string note = "Sinkronizacija čeka kraj sinkronizacije drugog procesa"_cp1250;
        EventLog->Add(note);
        if (TzeService* service = Service()) {
          service->LogMessage(note, EVENTLOG_INFORMATION_TYPE, 0, 0);
        }
      }
      said = true;
      host.Sleep(tick_milliseconds);
      host.HandlePendingWork();
      if (host.Terminated()) return false;
    }
  } catch (const std::exception& e) {
    // Without the lock file the run goes on as it always could.
    run_lock_failed_ = true;
    EventLog->Add(e.what());
  }
  return true;
}

void TdmDefaultZelmoraC::ReleaseRunLock() {
  if (run_lock_) run_lock_->Unlock();
}

bool TdmDefaultZelmoraC::SynchronizeLocked(TzeLoopHost& host, int tick_milliseconds) {
  loop_thread_.Assume();
  if (!AwaitRunLock(host, tick_milliseconds)) return false;
  // Released also when the run raises.
  struct Release {
    TdmDefaultZelmoraC& module;
    ~Release() {
      module.loop_thread_.Assume();  // the destructor runs on the same thread
      module.ReleaseRunLock();
    }
  } release{*this};
  Synchronize();
  return true;
}

void TdmDefaultZelmoraC::ServiceLoop() { PollLoop(*Service(), kServiceTickMilliseconds); }

void TdmDefaultZelmoraC::ApplicationLoop() {
  PollLoop(Application(), kApplicationTickMilliseconds);
}

void TdmDefaultZelmoraC::PollLoop(TzeLoopHost& host, int tick_milliseconds) {
  // Ticks since the loop started or the last loop-driven run ended; 64 bits,
  // so that neither a huge interval nor a long uptime can overflow.
  int64_t counter = 0;
  {
    MutexLock lock(loop_host_mutex_);
    loop_host_ = &host;
  }
  struct ForgetHost {
    TdmDefaultZelmoraC& module;
    ~ForgetHost() {
      MutexLock lock(module.loop_host_mutex_);
      module.loop_host_ = nullptr;
    }
  } forget_host{*this};
  // Ticks to a retry sooner than the interval, when the last run could not
  // reach the server; the interval itself is read at every test, so that a
  // changed setting counts at once.
  std::optional<int64_t> retry_ticks = PlanNextRun(tick_milliseconds);
  while (!host.Terminated()) {
    ++counter;
    const int64_t due = retry_ticks ? *retry_ticks : int64_t{PollInterval()} * kTicksPerMinute;
    if (counter >= due || RunRequested) {
      counter = 0;
      Running = true;
      NextRunUnix = 0;
      // The flags are cleared also when the run raises (which ends the loop).
      // The wakes of the requests this run served go with them, so that
      // the tick after the run is a whole one; while Running is set a
      // request is refused, so none is lost in between.
      struct ClearRunFlags {
        TdmDefaultZelmoraC& module;
        TzeLoopHost& host;
        ~ClearRunFlags() {
          host.DropWake();
          module.RunRequested = false;
          module.Running = false;
        }
      } clear_run_flags{*this, host};
      if (!SynchronizeLocked(host, tick_milliseconds)) break;
      retry_ticks = PlanNextRun(tick_milliseconds);
    }
    host.Sleep(tick_milliseconds);
    host.HandlePendingWork();
  }
}

std::optional<int64_t> TdmDefaultZelmoraC::PlanNextRun(int tick_milliseconds) {
  const int32_t interval = PollInterval();
  if (ConnectionFailures <= 0) {
    NextRunUnix = interval > 0 ? UnixNow() + static_cast<double>(interval) * kTicksPerMinute *
                                                 tick_milliseconds / 1000.0
                               : UnixNow();
    return std::nullopt;
  }
  const int64_t seconds = RetryDelaySeconds(
      ConnectionFailures, RetryCapSeconds(interval, tick_milliseconds), RandomUnit());
  NextRunUnix = UnixNow() + static_cast<double>(seconds);
  EventLog->Add(Format("Novi pokušaj spajanja za %d s (%s)"_cp1250,
                       {static_cast<long long>(seconds),
                        DateTimeToDisplay(Now() + static_cast<double>(seconds) / 86400.0)}));
  return std::max<int64_t>(1, seconds * 1000 / tick_milliseconds);
}

double TdmDefaultZelmoraC::PollIntervalSeconds() const {
  const int32_t interval = PollInterval();
  if (interval <= 0) return 0;
  const int tick = Service() ? kServiceTickMilliseconds : kApplicationTickMilliseconds;
  return static_cast<double>(interval) * kTicksPerMinute * tick / 1000.0;
}

void TdmDefaultZelmoraC::RequestRun() {
  if (Running) throw Exception(SRunInProgress);
  if (RunRequested.exchange(true)) return;
  MutexLock lock(loop_host_mutex_);
  if (loop_host_) loop_host_->Wake();
}

}  // namespace zelmora
