// TdmDefaultZelmoraC's run phase: one synchronisation at once, then the poll
// loop of the host it runs in, and the run requests of the web interface.
#include <cstdint>

#include "core/application.h"
#include "core/default_module.h"
#include "core/string_table.h"
#include "platform/exception.h"
#include "platform/mutex.h"

namespace zelmora {

namespace {

constexpr int kServiceTickMilliseconds = 1000;
constexpr int kApplicationTickMilliseconds = 200;
constexpr int64_t kTicksPerMinute = 60;

}  // namespace

void TdmDefaultZelmoraC::DoExecute(TComponent*) {
  // The first run is not loop-driven: it leaves both run flags alone, so a
  // request made during it is accepted and served at the loop's first test.
  Synchronize();
  if (Service())
    ServiceLoop();
  else
    ApplicationLoop();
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
  while (!host.Terminated()) {
    ++counter;
    if (counter >= int64_t{PollInterval()} * kTicksPerMinute || RunRequested) {
      counter = 0;
      Running = true;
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
      Synchronize();
    }
    host.Sleep(tick_milliseconds);
    host.HandlePendingWork();
  }
}

void TdmDefaultZelmoraC::RequestRun() {
  if (Running) throw Exception(SRunInProgress);
  if (RunRequested.exchange(true)) return;
  MutexLock lock(loop_host_mutex_);
  if (loop_host_) loop_host_->Wake();
}

}  // namespace zelmora
