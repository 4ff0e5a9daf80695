#include "hosts/service/usv_zelmora_c.h"

#include "hosts/service/stop_grace.h"
#include "platform/console.h"
#include "platform/exception.h"
#include "platform/syslog.h"
#include "platform/systemd_notify.h"

namespace zelmora {

TTumelZelmoraC::TTumelZelmoraC(ModuleFactory create_module, OutcomeReader read_outcome,
                               StopGrace::Limits grace_limits)
    : create_module_(std::move(create_module)),
      read_outcome_(std::move(read_outcome)),
      grace_limits_(grace_limits) {
  ServiceCreate();
}

TTumelZelmoraC::~TTumelZelmoraC() { ServiceDestroy(); }

void TTumelZelmoraC::ServiceCreate() {
  if (module_) return;
  try {
    module_ = create_module_(this);
  } catch (const std::exception& e) {
    // The module reports its own configuration errors and completes; only a
    // failure of the construction itself lands here. The daemon then runs
    // without a client, as a service whose module is none.
    ReportFailure("create", e.what());
  }
}

void TTumelZelmoraC::ServiceDestroy() { module_.reset(); }

void TTumelZelmoraC::ServiceStart(TComponent* sender, bool& started) {
  if (module_) module_->Start(sender, started);
}

void TTumelZelmoraC::ServiceExecute(TComponent* sender) {
  if (module_) module_->Execute(sender);
}

void TTumelZelmoraC::ServiceStop(TComponent* sender, bool& stopped) {
  if (module_) module_->Stop(sender, stopped);
}

void TTumelZelmoraC::ServicePause(TComponent* sender, bool& paused) {
  if (module_) module_->Pause(sender, paused);
}

void TTumelZelmoraC::ServiceContinue(TComponent* sender, bool& continued) {
  if (module_) module_->Continue(sender, continued);
}

void TTumelZelmoraC::ServiceReload(TComponent* sender) {
  if (module_) module_->Reload(sender);
}

void TTumelZelmoraC::ServiceShutdown(TComponent* sender) {
  if (module_) module_->Shutdown(sender);
}

int TTumelZelmoraC::Run() {
  bool started = true;
  try {
    ServiceStart(this, started);
  } catch (const std::exception& e) {
    ReportFailure("start", e.what());
    return 1;
  }
  if (!started) return 1;
  NotifyReady();
  int status = 0;
  {
    StopGrace grace(grace_limits_);
    grace_ = &grace;
    try {
      ServiceExecute(this);
    } catch (const std::exception& e) {
      ReportFailure("execute", e.what());
      status = 1;
    }
    grace_ = nullptr;
  }
  // Requests still queued are dropped: the service is stopping, and a pause
  // now would have nothing left to hold.
  while (TakeControlRequest(0)) {
  }
  ReportStopping();
  return status;
}

void TTumelZelmoraC::Sleep(int milliseconds) { WaitForControlRequest(milliseconds); }

void TTumelZelmoraC::Wake() { WakeControlWait(); }

void TTumelZelmoraC::DropWake() { DropControlWake(); }

void TTumelZelmoraC::HandlePendingWork() {
  ReportOutcome();
  while (!terminated_) {
    std::optional<ControlRequest> request = TakeControlRequest(0);
    if (!request) break;
    HandleRequest(*request);
  }
}

void TTumelZelmoraC::HandleRequest(ControlRequest request) {
  const bool halt = request != ControlRequest::Continue && request != ControlRequest::Reload;
  if (grace_ && halt) grace_->Taken();
  switch (request) {
    case ControlRequest::Stop: {
      bool stopped = true;
      try {
        ServiceStop(this, stopped);
      } catch (const std::exception& e) {
        ReportFailure("stop", e.what());
        return;
      }
      if (stopped) {
        terminated_ = true;
        ReportStopping();
      }
      return;
    }
    case ControlRequest::Shutdown:
      try {
        ServiceShutdown(this);
      } catch (const std::exception& e) {
        ReportFailure("shutdown", e.what());
      }
      terminated_ = true;
      ReportStopping();
      return;
    case ControlRequest::Pause: {
      if (paused_) return;  // already paused: nothing to do
      bool paused = true;
      try {
        ServicePause(this, paused);
      } catch (const std::exception& e) {
        ReportFailure("pause", e.what());
        return;
      }
      if (!paused) return;
      paused_ = true;
      NotifyStatus("Pauzirano");
      // Suspended between two ticks until a request resumes the thread; that
      // request is then carried out (continue, stop or shutdown).
      while (paused_ && !terminated_) {
        if (std::optional<ControlRequest> next = TakeControlRequest(-1)) HandleRequest(*next);
      }
      return;
    }
    case ControlRequest::Reload:
      // Also while paused; the pause goes on.
      try {
        ServiceReload(this);
      } catch (const std::exception& e) {
        ReportFailure("reload", e.what());
      }
      return;
    case ControlRequest::Continue: {
      // SIGCONT also follows every SIGSTOP from job control; only a paused
      // service has anything to continue.
      if (!paused_) return;
      bool continued = true;
      try {
        ServiceContinue(this, continued);
      } catch (const std::exception& e) {
        ReportFailure("continue", e.what());
        return;
      }
      if (!continued) return;
      paused_ = false;
      NotifyStatus(reported_outcome_.empty() ? "Radi" : reported_outcome_);
      return;
    }
  }
}

void TTumelZelmoraC::LogMessage(const std::string& message, int event_type, int, int) {
  SystemLogLevel level = SystemLogLevel::Error;
  if (event_type == EVENTLOG_WARNING_TYPE) level = SystemLogLevel::Warning;
  if (event_type == EVENTLOG_INFORMATION_TYPE) level = SystemLogLevel::Information;
  WriteSystemLog(level, message);
  // Unless standard error is the journal itself, the line goes there too:
  // someone watching the daemon in a terminal, or its output redirected to
  // a file, sees it (the system log may be nowhere to be read).
  if (!StandardErrorIsJournal()) {
    if (StandardErrorIsTerminal()) RedrawStandardErrorLine("");  // the progress line, if shown
    WriteStandardError(message);
  }
}

void TTumelZelmoraC::ReportFailure(const char* event, const std::string& message) {
  std::string text = Format("Service failed on %s: %s", {event, message});
  WriteSystemLog(SystemLogLevel::Error, text);
  if (!StandardErrorIsJournal()) WriteStandardError(text);
  NotifyStatus(text);
}

void TTumelZelmoraC::ReportStopping() {
  if (stopping_reported_) return;
  stopping_reported_ = true;
  NotifyStopping();
}

void TTumelZelmoraC::ReportOutcome() {
  if (!module_ || !read_outcome_) return;
  std::string outcome = read_outcome_(*module_);
  if (outcome.empty() || outcome == reported_outcome_) return;
  reported_outcome_ = outcome;
  NotifyStatus(outcome);
}

}  // namespace zelmora
