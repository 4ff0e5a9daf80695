// The module used from all its threads at once, as a busy daemon is: the
// service loop runs (and fails) a synchronisation on every short tick while
// HTTP clients ask for runs, replace the settings and read every page. Run
// under ThreadSanitizer this is the test that covers the run flags, the
// settings, the event log and the HTTP threads together; in every build it
// checks that no request is lost or answered wrongly and nothing hangs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/default_module.h"
#include "core/service.h"
#include "core/string_table.h"
#include "core/testing/web_module_fixture.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "testsupport/raw_http_client.h"

namespace zelmora {
namespace {

using testing::ParseAnswer;
using testing::RawExchange;

// A service whose ticks last a millisecond, so that the loop runs all the
// time; stopped from the test thread.
class FastTickService : public TzeService {
 public:
  bool Terminated() override { return stop; }
  void Sleep(int) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  void HandlePendingWork() override {}
  void LogMessage(const std::string&, int, int, int) override { ++logged; }

  std::atomic<bool> stop{false};
  std::atomic<int> logged{0};
};

// A loopback port that nobody listens on (bound, then closed again), so that
// every run fails at once with a refused connection.
int RefusingPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

int CountEntries(const TtuEventLog& log, const std::string& text) {
  int found = 0;
  for (auto walk = log.GetEnumerator(); walk->MoveNext();) found += walk->Current().Text == text;
  return found;
}

class ConcurrentUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteConfig(folders_, project_.Path());
    module_ = std::make_unique<TdmDefaultZelmoraC>(&service_);
    module_->ZeCHTTPServer->SetDefaultPort(0);
    bool started = true;
    module_->Start(nullptr, started);
    http_port_ = module_->ZeCHTTPServer->ListeningPort();
  }
  void TearDown() override {
    service_.stop = true;
    if (loop_.joinable()) loop_.join();
    module_.reset();
  }

  // Each client speaks from its own loopback address: a client's closed
  // connections keep their address's places until the server has seen the
  // close, which a loaded machine can delay by several requests.
  std::string Post(const std::string& body, const std::string& from) {
    return RawExchange("127.0.0.1", http_port_,
                       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                       "application/x-www-form-urlencoded\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body,
                       from);
  }
  std::string Get(const std::string& target, const std::string& from) {
    return RawExchange("127.0.0.1", http_port_,
                       "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", from);
  }

  testing::ConfigFolders folders_;
  testing::RecordingApplication app_;
  testing::TempFolder project_;
  FastTickService service_;
  std::unique_ptr<TdmDefaultZelmoraC> module_;
  std::thread loop_;
  int http_port_ = 0;
};

TEST_F(ConcurrentUseTest, LoopRunsWhileClientsRequestRunsChangeSettingsAndReadPages) {
  const int refusing_port = RefusingPort();
  EditSettings(*module_, [&](TzeSettings& s) {
    s.Server = "127.0.0.1";
    s.Port = refusing_port;
    s.PollInterval = 0;
  });
  loop_ = std::thread([this] { module_->ServiceLoop(); });

  constexpr int kClients = 3;
  constexpr int kRounds = 25;
  std::atomic<int> accepted{0}, refused{0}, applied{0}, pages{0}, wrong{0};
  std::mutex wrong_lock;
  std::string wrong_answers;  // the status lines of the wrong ones, for the report
  auto check = [&](bool good, const testing::ParsedAnswer& answer, std::atomic<int>& counter) {
    if (good) {
      ++counter;
      return;
    }
    ++wrong;
    std::lock_guard<std::mutex> guard(wrong_lock);
    wrong_answers += "[" + answer.StatusLine + "] ";
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const std::string from = "127.0.0." + std::to_string(10 + c);
      // Every client applies the same server, with its own poll interval.
      const std::string settings =
          "akcija=Postavi&server=127.0.0.1&port=" + std::to_string(refusing_port) +
          "&pollinterval=" + std::to_string(1 + c) + "&rootpath=" + project_.Path();
      for (int round = 0; round < kRounds; ++round) {
        auto run = ParseAnswer(Post("akcija=Sinhroniziraj", from));
        if (run.StatusLine == "HTTP/1.1 302 Moved Temporarily") {
          ++accepted;
        } else {
          check(run.StatusLine == "HTTP/1.1 200 OK" &&
                    run.Body.find(SRunInProgress) != std::string::npos,
                run, refused);
        }
        auto set = ParseAnswer(Post(settings, from));
        check(set.StatusLine == "HTTP/1.1 302 Moved Temporarily", set, applied);
        for (const char* page : {"/index.html", "/postavke.html", "/eventlog.html?page=2"}) {
          auto answer = ParseAnswer(Get(page, from));
          check(answer.StatusLine == "HTTP/1.1 200 OK" && !answer.Body.empty(), answer, pages);
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  // The settings are whole values from the requests.
  EXPECT_GE(module_->PollInterval(), 1);
  EXPECT_LE(module_->PollInterval(), kClients);

  // The loop is still alive: runs go on after the clients are done (a
  // run at every tick again, as the form no longer gives).
  EditSettings(*module_, [&](TzeSettings& s) { s.PollInterval = 0; });
  const int logged = service_.logged;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (service_.logged < logged + 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  service_.stop = true;
  loop_.join();

  EXPECT_EQ(wrong, 0) << wrong_answers;
  EXPECT_EQ(accepted + refused, kClients * kRounds);
  EXPECT_EQ(applied, kClients * kRounds);
  EXPECT_EQ(pages, kClients * kRounds * 3);
  EXPECT_GE(service_.logged, logged + 3) << "the loop stopped running";
  EXPECT_FALSE(module_->Running);
  // Every request left exactly its own entries in the log.
  EXPECT_EQ(CountEntries(*module_->EventLog, "Pokrenuta sinkronizacija"), kClients * kRounds);
  EXPECT_EQ(CountEntries(*module_->EventLog, SRunInProgress), refused.load());
  EXPECT_EQ(CountEntries(*module_->EventLog, "Dodjela novih postavki"), kClients * kRounds);
  EXPECT_EQ(module_->Settings().Server, "127.0.0.1");
  EXPECT_EQ(module_->Settings().Port, refusing_port);
  EXPECT_EQ(module_->ZeCHTTPServer->DefaultPort(), refusing_port + 2);
}

}  // namespace
}  // namespace zelmora
