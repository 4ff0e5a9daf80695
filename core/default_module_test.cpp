// The concrete module's state after creation, its start and configure
// operations, and its destruction while a web request is being served.
#include "core/default_module.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/testing/module_fixture.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "web/http_server.h"
#include "web/http_types.h"

namespace zelmora {
namespace {

using testing::ConfigFolders;
using testing::RecordingApplication;

TEST(DefaultModuleTest, StateAfterCreation) {
  ConfigFolders folders;
  RecordingApplication app;
  {
    TdmDefaultZelmoraC module(nullptr);
    EXPECT_EQ(module.Service(), nullptr);
    EXPECT_FALSE(module.Running);
    EXPECT_FALSE(module.RunRequested);
    EXPECT_EQ(module.LastSuccess, 0);
    EXPECT_EQ(module.LastAttempt, 0);
    EXPECT_FALSE(module.ZeCHTTPServer->Active());
    EXPECT_EQ(ActiveTCPClient.load(), module.zeTCPClient.get());
    // The newest message is the last one of the configuration load, not the
    // first one of the creation.
    ASSERT_GT(module.EventLog->Count(), 1);
    EXPECT_EQ(module.EventLog->Items(0).Text,
              "Nema definiranih projekata, kreira se dafault projekt tumel");
    EXPECT_EQ(module.LastMessage(), module.EventLog->Items(0).DisplayText());
  }
  // A destroyed module's client is no longer reachable through the global.
  EXPECT_EQ(ActiveTCPClient.load(), nullptr);
}

// Connects to 127.0.0.1:port and sends one GET request; returns the socket or
// -1.
int SendRequest(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const char request[] = "GET /index.html HTTP/1.0\r\n\r\n";
  if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(DefaultModuleTest, StartActivatesTheHttpServerAndLeavesTheFlag) {
  ConfigFolders folders;
  RecordingApplication app;
  TdmDefaultZelmoraC module(nullptr);
  EXPECT_EQ(module.ZeCHTTPServer->DefaultPort(), 1976);
  // Any free port: the default one may be held by anything on the machine.
  module.ZeCHTTPServer->SetDefaultPort(0);
  bool started = true;
  module.Start(nullptr, started);
  EXPECT_TRUE(started);
  ASSERT_TRUE(module.ZeCHTTPServer->Active());
  // It listens and answers.
  const int connection = SendRequest(module.ZeCHTTPServer->ListeningPort());
  ASSERT_GE(connection, 0);
  char head[16] = {};
  EXPECT_EQ(::recv(connection, head, 8, MSG_WAITALL), 8);
  EXPECT_EQ(std::string(head), "HTTP/1.1");
  ::close(connection);
}

// A stand-in for xdg-open, first on PATH while it lives, that writes its
// argument count and arguments to a file, one a line.
class FakeBrowserLauncher {
 public:
  FakeBrowserLauncher() : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    const std::string script = folder_ / "xdg-open";
    testing::WriteFileBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + Output() +
                                        ".part'\nmv '" + Output() + ".part' '" + Output() + "'\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (folder_.Path() + ":" + old_path_).c_str(), 1);
  }
  ~FakeBrowserLauncher() { ::setenv("PATH", old_path_.c_str(), 1); }

  std::string Output() const { return folder_ / "arguments"; }
  // What the launcher was given, once it has run (empty after 10 s).
  std::string WaitForArguments() const {
    for (int i = 0; i < 1000 && !std::filesystem::exists(Output()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(Output()) ? testing::ReadFileBytes(Output()) : "";
  }

 private:
  testing::TempFolder folder_;
  std::string old_path_;
};

TEST(DefaultModuleTest, ConfigureOpensTheStatusPageOnTheCurrentHttpPort) {
  ConfigFolders folders;
  RecordingApplication app;
  FakeBrowserLauncher launcher;
  TdmDefaultZelmoraC module(nullptr);
  // As the settings action leaves it: the port changed, the server not
  // restarted.
  module.ZeCHTTPServer->SetDefaultPort(2002);

  module.Configure();

  EXPECT_EQ(launcher.WaitForArguments(), "1\nhttp://localhost:2002/index.html\n");
}

TEST(DefaultModuleTest, DestructionWaitsForTheRequestInProgressBeforeReleasingState) {
  ConfigFolders folders;
  RecordingApplication app;
  auto module = std::make_unique<TdmDefaultZelmoraC>(nullptr);
  std::atomic<bool> entered{false}, finished{false};
  std::atomic<int> events_seen{-1}, projects_seen{-1};
  // A handler that is still reading the module's state when the module is
  // being destroyed.
  TdmDefaultZelmoraC* raw = module.get();
  module->ZeCHTTPServer =
      std::make_unique<TzeHTTPServer>([&, raw](const TzeHTTPRequest&, TzeHTTPResponse& response) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        events_seen = raw->EventLog->Count();
        projects_seen = static_cast<int>(raw->Settings().Projects.size());
        response.ContentText = "ok";
        response.HasBody = true;
        finished = true;
      });
  module->ZeCHTTPServer->SetDefaultPort(0);  // any free port
  bool started = true;
  module->Start(nullptr, started);

  int connection = SendRequest(module->ZeCHTTPServer->ListeningPort());
  ASSERT_GE(connection, 0);
  for (int i = 0; i < 1000 && !entered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(entered);

  module.reset();

  EXPECT_TRUE(finished);
  EXPECT_GT(events_seen, 0);
  EXPECT_EQ(projects_seen, 1);
  ::close(connection);
}

}  // namespace
}  // namespace zelmora
