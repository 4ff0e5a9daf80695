// TTumelZelmoraC: the daemon's service object. It owns the client module,
// maps the service's events one to one onto the module's hooks, and gives the
// module what a service owner provides: the termination flag, the handling of
// queued control requests between ticks, and the system log.
//
// Control requests arrive as signals (platform/signals.h) on any thread and
// are only queued; Run() and everything it calls - the module's start, its
// poll loop with every synchronisation, and every control handler - run on
// the one thread that calls Run() (the "service thread"). A pause blocks that
// thread inside HandlePendingWork until the next request; the HTTP server's
// own threads keep answering meanwhile.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/custom_module.h"
#include "core/service.h"
#include "hosts/service/stop_grace.h"
#include "platform/signals.h"

namespace zelmora {

class TTumelZelmoraC : public TzeService {
 public:
  // Creates the module with the service as its owner.
  using ModuleFactory = std::function<std::unique_ptr<TdmCustomZelmoraC>(TComponent* owner)>;
  // The outcome of the newest run as one line for the status report (the
  // module's newest event), or empty text.
  using OutcomeReader = std::function<std::string(TdmCustomZelmoraC& module)>;

  // Runs ServiceCreate. A stop that waits for a run gets `grace_limits`.
  TTumelZelmoraC(ModuleFactory create_module, OutcomeReader read_outcome,
                 StopGrace::Limits grace_limits = {});
  // Runs ServiceDestroy.
  ~TTumelZelmoraC() override;
  TTumelZelmoraC(const TTumelZelmoraC&) = delete;
  TTumelZelmoraC& operator=(const TTumelZelmoraC&) = delete;

  // The service's life on the calling thread: start (the HTTP server listens),
  // report ready, execute (first run, then the poll loop until stop or
  // shutdown), report stopping. Returns the exit status: non-zero when the
  // start or the execution failed ("Service failed on %s: %s" in the system
  // log and on standard error).
  int Run();

  TdmCustomZelmoraC* Module() const { return module_.get(); }
  bool Paused() const { return paused_; }

  // Service event handlers; each does only what its name says to the module.
  void ServiceCreate();
  void ServiceDestroy();
  void ServiceStart(TComponent* sender, bool& started);
  void ServiceExecute(TComponent* sender);
  void ServiceStop(TComponent* sender, bool& stopped);
  void ServicePause(TComponent* sender, bool& paused);
  void ServiceContinue(TComponent* sender, bool& continued);
  void ServiceShutdown(TComponent* sender);
  void ServiceReload(TComponent* sender);

  // TzeService, for the module's ServiceLoop (service thread).
  bool Terminated() override { return terminated_; }
  // One tick; ends early when a control request is queued or a run is
  // requested (Wake), so that either is carried out at once rather than a
  // tick later.
  void Sleep(int milliseconds) override;
  void Wake() override;
  void DropWake() override;
  // Reports a new run outcome, then carries out every queued request; a
  // pause waits here for the request that ends it.
  void HandlePendingWork() override;
  void LogMessage(const std::string& message, int event_type, int category, int event_id) override;

 private:
  void HandleRequest(ControlRequest request);
  void ReportFailure(const char* event, const std::string& message);
  void ReportOutcome();
  void ReportStopping();

  ModuleFactory create_module_;
  OutcomeReader read_outcome_;
  const StopGrace::Limits grace_limits_;
  std::unique_ptr<TdmCustomZelmoraC> module_;
  bool terminated_ = false;  // service thread only
  // Written on the service thread only; atomic because Paused() may be
  // asked from any thread.
  std::atomic<bool> paused_{false};
  bool stopping_reported_ = false;
  // While Run() executes the module: watches requests that wait for a run.
  StopGrace* grace_ = nullptr;
  std::string reported_outcome_;  // last STATUS= sent for a run
};

}  // namespace zelmora
