// Test fixture for the web tests that need a client module: fresh
// configuration folders, a configuration file naming one project in a
// temporary folder, and helpers to build requests as the server would.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/default_module.h"
#include "core/testing/module_fixture.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/socket_owner.h"
#include "platform/trusted_file.h"
#include "web/http_server.h"
#include "web/http_types.h"

namespace zelmora::testing {

inline void WriteConfig(const ConfigFolders& folders, const std::string& project_path) {
  std::string xml =
      "<xml>\r\n<serversettings>\r\n<serveradress>sync.local</serveradress>\r\n"
      "<defaultport>1974</defaultport>\r\n<defaultpollinterval>60</defaultpollinterval>\r\n"
      "</serversettings>\r\n<projects>\r\n<project>\r\n<name>alfa</name>\r\n<path>" +
      project_path + "</path>\r\n</project>\r\n</projects>\r\n</xml>\r\n";
  WriteFileBytes(folders.ConfigBesideProgram(), xml);
}

// A request as the server hands it over (target decoded the same way), from
// this machine's loopback, by the user the program runs as.
inline TzeHTTPRequest MakeRequest(const std::string& method, const std::string& target,
                                  const std::string& form_body = "",
                                  std::vector<std::pair<std::string, std::string>> headers = {}) {
  TzeHTTPRequest request;
  request.Method = method;
  request.PeerAddress = "127.0.0.1";
  request.PeerUid = ProgramUser();
  request.Headers = std::move(headers);
  if (!form_body.empty()) {
    request.ContentType = "application/x-www-form-urlencoded";
    request.Body = form_body;
  }
  DecodeRequestTarget(request, target);
  return request;
}

class WebModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteConfig(folders_, project_.Path());
    module_ = std::make_unique<TdmDefaultZelmoraC>(nullptr);
  }
  TzeHTTPResponse Serve(const TzeHTTPRequest& request) {
    TzeHTTPResponse response;
    module_->ZeCHTTPServerCommandGet(request, response);
    return response;
  }
  std::string NewestText() const { return module_->EventLog->Items(0).Text; }
  // Starts the module with its HTTP server on a free loopback port (port_).
  void StartListening() {
    module_->ZeCHTTPServer->SetDefaultPort(0);
    bool started = true;
    module_->Start(nullptr, started);
    port_ = module_->ZeCHTTPServer->ListeningPort();
  }
  // Starts the module's HTTP server again, with these limits.
  void RestartListening(const TzeHTTPServer::Limits& limits) {
    module_->ZeCHTTPServer->Stop();
    module_->ZeCHTTPServer->SetLimits(limits);
    module_->ZeCHTTPServer->Start();
    port_ = module_->ZeCHTTPServer->ListeningPort();
  }
  // For a test whose refused logins are not about the pause after them:
  // the server again with a short one, so that each refusal does not hold
  // the test a second.
  void ShortenFailedLoginPause() {
    TzeHTTPServer::Limits limits = module_->ZeCHTTPServer->CurrentLimits();
    limits.failed_login_pause = std::chrono::milliseconds(100);
    RestartListening(limits);
  }

  ConfigFolders folders_;
  RecordingApplication app_;
  TempFolder project_;
  std::unique_ptr<TdmDefaultZelmoraC> module_;
  int port_ = 0;  // set by StartListening
};

}  // namespace zelmora::testing
