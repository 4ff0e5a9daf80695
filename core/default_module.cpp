// TdmDefaultZelmoraC: creation, destruction, start, configure and the newest
// message. The configuration file is in config_file.cpp, the poll loops in
// poll_loop.cpp, the synchronisation run in run/synchronization_run.cpp and
// the admin pages' request handling in admin/ (router.cpp, actions.cpp); web/
// holds only the HTTP server they are given to.
#include "core/default_module.h"

#include <exception>
#include <utility>

#include "core/application.h"
#include "core/class_registry.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/browser.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_ops.h"
#include "platform/host_names.h"
#include "web/http_server.h"
#include "web/http_types.h"
#include "web/web_access.h"

namespace zelmora {

namespace {

// The concrete module can be found by the alias "ZelmoraCService" from
// program start to program end.
const TzeClassRegistrar registrar({"TdmDefaultZelmoraC",
                                   [](TComponent* owner) -> std::unique_ptr<TdmCustomZelmoraC> {
                                     return std::make_unique<TdmDefaultZelmoraC>(owner);
                                   }},
                                  "ZelmoraCService");

// Holds the event log's recursive lock for a scope.
class EventLogLock {
 public:
  explicit EventLogLock(const TtuEventLog& log) : log_(log) { log_.Lock(); }
  ~EventLogLock() { log_.Unlock(); }
  EventLogLock(const EventLogLock&) = delete;
  EventLogLock& operator=(const EventLogLock&) = delete;

 private:
  const TtuEventLog& log_;
};

}  // namespace

TdmDefaultZelmoraC::TdmDefaultZelmoraC(TComponent* owner) : TdmDefaultZelmoraC(owner, {}) {}

TdmDefaultZelmoraC::TdmDefaultZelmoraC(TComponent* owner, std::string config_file)
    : TdmCustomZelmoraC(owner), config_file_(std::move(config_file)) {
  // The components on the module exist, with their fixed values, before the
  // creation handler runs.
  zeTCPClient = std::make_unique<TzeTCPClient>();
  ZeCHTTPServer = std::make_unique<TzeHTTPServer>(
      [this](const TzeHTTPRequest& request, TzeHTTPResponse& response) {
        ZeCHTTPServerCommandGet(request, response);
      },
      [this](TzeHTTPRequest& request, TzeHTTPResponse& response) {
        return ZeCHTTPServerAdmit(request, response);
      });
  ZeCHTTPServer->SetDefaultPort(settings_.HTTPPort());
  DataModuleCreate();
}

TdmDefaultZelmoraC::~TdmDefaultZelmoraC() { DataModuleDestroy(); }

void TdmDefaultZelmoraC::DataModuleCreate() {
  TdmCustomZelmoraC::DataModuleCreate();
  EventLog = std::make_unique<TtuEventLog>();
  EventLog->Add("Inicijalizacija podataka");
  // A failure from here on (in practice a configuration file that does not
  // load) does not stop the creation: it is logged and reported to the host,
  // and the module runs with the defaults, as without a file. The daemon
  // ends on it (the host asks CreationLoadFailed); the desktop program goes
  // on after its message box.
  try {
    ActiveTCPClient = zeTCPClient.get();
    LastSuccess = 0;
    LastAttempt = 0;
    LoadSettings();
  } catch (const std::exception& error) {
    const std::string place = ConfigFilePlace(error);
    creation_load_error_ = place.empty() ? error.what() : place + ": " + error.what();
    try {
      LoadDefaultSettings();
    } catch (const std::exception&) {
      // Nothing but the event log can fail here; the report below goes on.
    }
    EventLog->Add(error.what());
    // The daemon's report goes to the system log and the terminal: it says
    // which file and byte; the tray's message box keeps the bare message.
    Application().ShowException(Service() ? creation_load_error_ : std::string(error.what()));
  }
}

void TdmDefaultZelmoraC::DataModuleDestroy() {
  // No request may be in progress while the state it reads is released.
  ZeCHTTPServer->Stop();
  EventLog.reset();
  // Nothing may fetch through this client once it is gone.
  TzeTCPClient* ours = zeTCPClient.get();
  ActiveTCPClient.compare_exchange_strong(ours, nullptr);
}

std::string TdmDefaultZelmoraC::LastMessage() const {
  EventLogLock guard(*EventLog);
  return EventLog->Count() > 0 ? EventLog->Items(0).DisplayText() : std::string();
}

void TdmDefaultZelmoraC::DoStart(TComponent*, bool&) {
  // The machine's names are looked up once, here: the resolver may take a
  // moment, which no request should wait for.
  if (!WebAccess) {
    WebAccess =
        std::make_unique<TzeWebAccess>(ConfigPlaces().AccessFolder(), LocalHostNames(),
                                       [this](const std::string& entry) { EventLog->Add(entry); });
  }
  ZeCHTTPServer->Start();
}

void TdmDefaultZelmoraC::DoConfigure() {
  // The launcher's result is of no interest: there is nobody to tell.
  OpenInBrowser(Format("http://localhost:%d/index.html", {ZeCHTTPServer->DefaultPort()}));
}

}  // namespace zelmora
