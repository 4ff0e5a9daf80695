/*
 * Runs one synchronisation in the foreground and turns its outcome into an exit status. A broken
 * configuration or an empty server address ends it before the run lock is tried. Otherwise the
 * saved run history is restored, the module synchronises under the lock, and the newest run record
 * decides the status.
 */
#include "hosts/service/one_shot_run.h"

#include <chrono>
#include <thread>

#include "core/application.h"
#include "core/default_module.h"
#include "core/run_state_file.h"
#include "core/service.h"
#include "platform/console.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/paths.h"

namespace zelmora {

namespace {

// The module's owner: the system log is standard error, and the wait for the
// run lock ends at its deadline.
class OneShotService : public TzeService {
 public:
  void LogMessage(const std::string& message, int, int, int) override {
    WriteStandardError(message);
  }
  // Nothing here is stopped from outside: reaching the deadline is what counts as termination. The
  // steady clock keeps changes of the system time from moving it.
  bool Terminated() override { return std::chrono::steady_clock::now() >= deadline_; }
  void Sleep(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  void HandlePendingWork() override {}

 private:
  const std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + kOnceLockWait;
};

// The module reports a failed load to the application; --once prints it
// itself, once.
class QuietApplication : public TzeApplication {
 public:
  void ShowException(const std::string&) override {}
};

constexpr int kLockPollMilliseconds = 200;

}  // namespace

int RunOnce() {
  QuietApplication quiet;
  // Installed before the module exists, because a failed load is reported while the module is
  // created. The inner block destroys module and service before the application is taken away
  // again.
  SetApplication(&quiet);
  int status;
  {
    OneShotService service;
    TdmDefaultZelmoraC module(&service);
    const TzeSettings settings = module.Settings();
    if (module.CreationLoadFailed()) {
      WriteStandardError(module.CreationLoadError());
      status = kOnceConfigError;
    } else if (settings.Server.empty()) {
      WriteStandardError("Adresa sinkronizacijskog servera nije postavljena (" +
                         Utf8ToCp1250Lossy(module.ConfigFileName()) + ")");
      status = kOnceConfigError;
    } else {
      module.StateFolder = SystemStateFolder();
      module.RunHistory.Restore(ReadRunStateFile(module.StateFile()));
      if (!module.SynchronizeLocked(service, kLockPollMilliseconds)) {
        WriteStandardError("Sinkronizacija drugog procesa nije završila na vrijeme"_cp1250);
        status = kOnceBusy;
      } else {
        // Read after the run, so that it is this run's record and not a restored one. For a failed
        // run, one connection failure is enough for 69; with none the status is 1.
        const TzeRunRecord run = module.RunHistory.Read().NewestRun;
        status = !run.Failed                     ? kOnceSynchronised
                 : module.ConnectionFailures > 0 ? kOnceUnavailable
                                                 : kOnceProjectFailed;
      }
    }
  }
  SetApplication(nullptr);
  return status;
}

}  // namespace zelmora
