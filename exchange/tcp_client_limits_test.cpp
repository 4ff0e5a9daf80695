// The client's limits over real loopback sockets: the longer wait for a
// slow reply, the drip guard while content arrives, and the deadline that
// ends every wait of a run that is asked to end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "exchange/tcp_client.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"
#include "testsupport/thread_state.h"

namespace zelmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no error>";
}

// A server thread that plays `script` on the first connection and then
// holds it open until the client closes it.
class ScriptServer {
 public:
  explicit ScriptServer(std::function<void(TcpConnection&)> script)
      : thread_([this, script = std::move(script)] {
          auto connection = listener_.Accept();
          if (!connection) return;
          try {
            script(*connection);
            char buffer[256];
            while (connection->ReadSome(buffer, sizeof buffer, TcpConnection::kNoLimit) > 0) {
            }
          } catch (const Exception&) {
            // The client went away while the script still wrote.
          }
        }) {}
  ~ScriptServer() { thread_.join(); }
  uint16_t Port() const { return listener_.Port(); }

 private:
  TcpListener listener_{"127.0.0.1", 0};
  std::thread thread_;
};

void ConnectTo(TzeTCPClient& client, const ScriptServer& server) {
  client.Connect("127.0.0.1", server.Port());
}

TEST(SlowReplyTest, OnlyTheExpectedSlowReplyMayTakeLongerThanTheReadLimit) {
  for (bool expect_slow : {true, false}) {
    SCOPED_TRACE(expect_slow ? "expected" : "not expected");
    ScriptServer server([](TcpConnection& connection) {
      std::this_thread::sleep_for(600ms);
      connection.WriteAll("7\r\nscanned", TcpConnection::kNoLimit);
    });
    TzeTCPClient client;
    client.SetReadTimeout(200ms);
    client.SetSlowReplyTimeout(5s);
    ConnectTo(client, server);
    if (expect_slow) client.ExpectSlowReply();
    std::string content;
    const std::string error = ErrorOf([&] { ReceiveStream(client, content); });
    EXPECT_EQ(error, expect_slow ? "<no error>"
                                 : "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
    EXPECT_EQ(content, expect_slow ? "scanned" : "");
    client.Disconnect();
  }
}

TEST(DripGuardTest, ContentMustBringEnoughBytesInEachWindow) {
  struct Case {
    const char* what;
    size_t piece;
    std::chrono::milliseconds pause;
    size_t pieces;
    const char* error;
  };
  // Window 400 ms: 16 bytes every 40 ms bring 160 bytes per window (cut);
  // 2 KiB every 40 ms bring 20 KiB (kept), for longer than the window.
  const Case cases[] = {
      {"drip", 16, 40ms, 100, "Isteklo je vrijeme čekanja podataka sa servera."_cp1250},
      {"steady", 2048, 40ms, 30, "<no error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t total = c.piece * c.pieces;
    ScriptServer server([&](TcpConnection& connection) {
      connection.WriteAll(std::to_string(total) + "\r\n", TcpConnection::kNoLimit);
      for (size_t i = 0; i < c.pieces; ++i) {
        std::this_thread::sleep_for(c.pause);
        connection.WriteAll(std::string(c.piece, 'd'), TcpConnection::kNoLimit);
      }
    });
    TzeTCPClient client;
    client.SetReadTimeout(10s);  // each single read comes well within it
    client.SetDripWindow(400ms);
    ConnectTo(client, server);
    std::string content;
    const auto started = Clock::now();
    EXPECT_EQ(ErrorOf([&] { ReceiveStream(client, content); }), c.error);
    if (std::string(c.error) == "<no error>") {
      EXPECT_EQ(content.size(), total);
    } else {
      EXPECT_LT(Clock::now() - started, 2s);
    }
    client.Disconnect();
  }
}

// A line, and all lines of a reply, must arrive within one read limit from
// the first wait for them: bytes or lines that each come well within it
// cannot stretch the wait without end.
TEST(LineLimitTest, AWholeLineOrReplyMustArriveWithinTheReadLimit) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // one every 40 ms
    bool count_line;                  // read with ReceiveStream, else ReadReply(200)
    const char* error;
  };
  auto one_by_one = [](const std::string& text) {
    std::vector<std::string> pieces;
    for (char c : text) pieces.emplace_back(1, c);
    return pieces;
  };
  auto then = [](std::vector<std::string> pieces, const std::string& last) {
    pieces.push_back(last);
    return pieces;
  };
  // Limit 300 ms: each case's pieces, 40 ms apart, take over a second, and
  // each ends in what would complete the read.
  const Case cases[] = {
      {"greeting a byte at a time", one_by_one("200 Zelmora server spreman\r\n"), false,
       "Isteklo je vrijeme čekanja podataka sa servera."_cp1250},
      {"blank lines before the reply", then(std::vector<std::string>(25, "\r\n"), "200 ok\r\n"),
       false, "Isteklo je vrijeme čekanja podataka sa servera."_cp1250},
      {"lines of one reply", then(std::vector<std::string>(25, "200-more\r\n"), "200 end\r\n"),
       false, "Isteklo je vrijeme čekanja podataka sa servera."_cp1250},
      {"count line a byte at a time", then(one_by_one("                    8\r\n"), "abcdefgh"),
       true, "Isteklo je vrijeme čekanja podataka sa servera."_cp1250},
      {"a short line in pieces within the limit", {"20", "0 ", "ok\r\n"}, false, "<no error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptServer server([&](TcpConnection& connection) {
      for (const std::string& piece : c.pieces) {
        std::this_thread::sleep_for(40ms);
        connection.WriteAll(piece, TcpConnection::kNoLimit);
      }
    });
    TzeTCPClient client;
    client.SetReadTimeout(300ms);
    ConnectTo(client, server);
    std::string content;
    EXPECT_EQ(ErrorOf([&] {
                if (c.count_line)
                  ReceiveStream(client, content);
                else
                  client.ReadReply(200);
              }),
              c.error);
    client.Disconnect();
  }
}

TEST(DeadlineTest, DeadlineEndsAWaitThatBeganBeforeIt) {
  ScriptServer server([](TcpConnection&) {});  // greets never
  TzeTCPClient client;
  client.SetReadTimeout(30s);
  client.SetSlowReplyTimeout(30s);
  ConnectTo(client, server);
  client.ExpectSlowReply();
  const auto started = Clock::now();
  const pid_t reader = testing::CurrentThreadId();
  // What the service does on a stop, once the read waits: set the deadline,
  // then cut at it.
  std::thread stopper([&] {
    EXPECT_TRUE(testing::WaitUntilWaitingOnADescriptor(reader));
    client.SetDeadline(Clock::now() + 300ms);
    client.CutAtDeadline();  // too early: does nothing
    std::this_thread::sleep_for(400ms);
    client.CutAtDeadline();
  });
  EXPECT_EQ(ErrorOf([&] { client.ReadReply(200); }),
            "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
  stopper.join();
  EXPECT_GE(Clock::now() - started, 400ms);
  EXPECT_LT(Clock::now() - started, 5s);
  client.Disconnect();
  // Past the deadline nothing waits at all, until it is cleared.
  EXPECT_EQ(ErrorOf([&] { client.Connect("127.0.0.1", server.Port()); }),
            "Isteklo je vrijeme spajanja na server.");
  client.ClearDeadline();
  ScriptServer greeter([](TcpConnection& connection) {
    connection.WriteAll("200 hi\r\n", TcpConnection::kNoLimit);
  });
  ConnectTo(client, greeter);
  client.ReadReply(200);
  client.Disconnect();
}

TEST(DeadlineTest, WaitsBeforeTheDeadlineAreShortenedToIt) {
  ScriptServer server([](TcpConnection&) {});
  TzeTCPClient client;
  client.SetReadTimeout(30s);
  ConnectTo(client, server);
  const auto started = Clock::now();
  client.SetDeadline(started + 300ms);
  EXPECT_EQ(ErrorOf([&] { client.ReadReply(200); }),
            "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
  EXPECT_LT(Clock::now() - started, 5s);
  client.Disconnect();
}

}  // namespace
}  // namespace zelmora
