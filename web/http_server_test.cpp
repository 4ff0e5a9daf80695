// The HTTP server over real loopback sockets, with a recording handler: what
// goes on the wire, which methods reach the handler, limits, one request per
// connection, and Stop() with connections still open.
#include "web/http_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "platform/mutex.h"
#include "testsupport/other_user.h"
#include "testsupport/raw_http_client.h"
#include "testsupport/wait_until.h"

namespace zelmora {
namespace {

using testing::kClosingHeaders;
using testing::ParseAnswer;
using testing::RawConnection;
using testing::RawExchange;
using testing::RawExchangeWhenServed;

// The address of the i-th of several local clients: any 127.x.y.z binds on
// loopback.
std::string ClientAddress(int i) { return "127.0.1." + std::to_string(i + 1); }

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { StartWith({}); }
  // (Re)starts the server with these limits on a free port (port_).
  void StartWith(const TzeHTTPServer::Limits& limits) {
    server_.reset();
    server_ = std::make_unique<TzeHTTPServer>(
        [this](const TzeHTTPRequest& r, TzeHTTPResponse& a) {
          {
            MutexLock guard(lock_);
            seen_.push_back(r);
          }
          if (r.Document == "/fail") throw Exception("Resource <x> not found");
          if (r.Document == "/redirect") {
            a.Redirect("/index.html");
            return;
          }
          if (r.Document == "/empty") return;
          a.SetText("page:" + r.Method + ":" + r.Document + ":" + r.Param("a") + ":" +
                    r.Param("b"));
        },
        nullptr, limits);
    server_->SetDefaultPort(0);
    server_->Start();
    port_ = server_->ListeningPort();
  }
  std::vector<TzeHTTPRequest> Seen() {
    MutexLock guard(lock_);
    return seen_;
  }

  std::unique_ptr<TzeHTTPServer> server_;
  int port_ = 0;
  Mutex lock_;
  std::vector<TzeHTTPRequest> seen_ GUARDED_BY(lock_);
};

// The length is the echo's: "page:" 5, "GET:" 4, "/x:" 3 and "1:" 2 make 14.
TEST_F(HttpServerTest, GetAnswerIsByteExact) {
  std::string raw = RawExchange(port_, "GET /x?a=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(raw,
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\n"
            "Content-Length: 14\r\n" +
                std::string(kClosingHeaders) + "page:GET:/x:1:");
}

TEST_F(HttpServerTest, ListensOnIpv6LoopbackToo) {
  auto answer = ParseAnswer(RawExchange(port_, "GET /six HTTP/1.1\r\nHost: h\r\n\r\n", true));
  EXPECT_EQ(answer.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.Body, "page:GET:/six::");
}

// The lower-case "get" belongs in this list because method names are matched with their case.
TEST_F(HttpServerTest, MethodsOtherThanHeadGetPostNeverReachTheHandler) {
  for (const char* request :
       {"PUT /x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc",
        "DELETE /x HTTP/1.1\r\nHost: h\r\n\r\n", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n",
        "FROBNICATE /x HTTP/1.1\r\nHost: h\r\n\r\n", "get /x HTTP/1.1\r\nHost: h\r\n\r\n"}) {
    SCOPED_TRACE(request);
    // The whole answer is compared: status 200, but no Content-Length line, since no body was ever
    // set.
    EXPECT_EQ(RawExchange(port_, request),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\n" +
                  std::string(kClosingHeaders));
  }
  EXPECT_TRUE(Seen().empty());
}

TEST_F(HttpServerTest, HeadGetsHeadersOnlyAndPostReachesTheHandler) {
  auto head = ParseAnswer(RawExchange(port_, "HEAD /h HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(head.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.Header("Content-Length"), "14");
  EXPECT_EQ(head.Body, "");

  auto post = ParseAnswer(
      RawExchange(port_,
                  "POST /p?a=fromquery&b=q HTTP/1.1\r\nHost: h\r\n"
                  "Content-Type: application/x-www-form-urlencoded; charset=windows-1250\r\n"
                  "Content-Length: 16\r\n\r\na=x+y%26z&c=%C8%"));
  // Body pairs first, then the query; "+" is a blank, %XX decoded, a broken
  // escape kept.
  EXPECT_EQ(post.Body, "page:POST:/p:x y&z:q");
  auto seen = Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Param("C"), "\xC8%");
}

// An exception from the handler turns into a 500 whose body is the message, escaped for HTML. The
// redirect and the empty answer set no body and so carry no Content-Length, which ParseAnswer
// reports as "<absent>".
TEST_F(HttpServerTest, RedirectAndHandlerErrors) {
  EXPECT_EQ(RawExchange(port_, "GET /redirect HTTP/1.1\r\nHost: h\r\n\r\n"),
            "HTTP/1.1 302 Moved Temporarily\r\nConnection: close\r\nContent-Type: text/html\r\n"
            "Location: /index.html\r\n" +
                std::string(kClosingHeaders));
  auto failed = ParseAnswer(RawExchange(port_, "GET /fail HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(failed.StatusLine, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(failed.Header("Content-Type"), "text/html");
  EXPECT_EQ(failed.Body, "Resource &lt;x&gt; not found");
  auto empty = ParseAnswer(RawExchange(port_, "GET /empty HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(empty.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(empty.Header("Content-Length"), "<absent>");
}

TEST_F(HttpServerTest, ClientWaitingForContinueGetsItBeforeSendingTheBody) {
  RawConnection connection(port_);
  connection.Send(
      "POST /c HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\n");
  char interim[64] = {};
  std::string expected = "HTTP/1.1 100 Continue\r\n\r\n";
  // Exactly the 25 bytes of the interim answer are taken, waiting until all are there, so that the
  // final answer is left whole for ReadAll(). The buffer starts zeroed, which ends the string
  // after them.
  ASSERT_EQ(::recv(connection.fd(), interim, expected.size(), MSG_WAITALL),
            static_cast<ssize_t>(expected.size()));
  EXPECT_EQ(std::string(interim), expected);
  connection.Send("a=7");
  EXPECT_EQ(ParseAnswer(connection.ReadAll()).Body, "page:POST:/c:7:");
}

TEST_F(HttpServerTest, SecondRequestOnTheSameConnectionIsNotAnswered) {
  std::string raw = RawExchange(port_,
                                "GET /one HTTP/1.1\r\nHost: h\r\n\r\n"
                                "GET /two HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(ParseAnswer(raw).Body, "page:GET:/one::");
  // The search starts at 1 to step over the status line at position 0; another hit would be a
  // second answer.
  EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos);
  EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(HttpServerTest, OversizedRequestsGetClientErrorsAndTheServerGoesOn) {
  std::string long_target = "GET /" + std::string(server_->CurrentLimits().header_bytes, 'a') +
                            " HTTP/1.1\r\nHost: h\r\n\r\n";
  EXPECT_EQ(ParseAnswer(RawExchange(port_, long_target)).StatusLine,
            "HTTP/1.1 431 Request Header Fields Too Large");

  std::string many_headers = "GET / HTTP/1.1\r\nHost: h\r\n";
  for (int i = 0; i < 2000; ++i) many_headers += "X-Filler-" + std::to_string(i) + ": yes\r\n";
  EXPECT_EQ(ParseAnswer(RawExchange(port_, many_headers + "\r\n")).StatusLine,
            "HTTP/1.1 431 Request Header Fields Too Large");

  std::string body(server_->CurrentLimits().body_bytes + 1, 'x');
  EXPECT_EQ(ParseAnswer(RawExchange(port_, "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body))
                .StatusLine,
            "HTTP/1.1 413 Payload Too Large");

  EXPECT_EQ(ParseAnswer(RawExchange(port_, "GET / HTTP/1.1\r\nHost h\r\n\r\n")).StatusLine,
            "HTTP/1.1 400 Bad Request");
  // Refusals carry the closing headers of every answer, too.
  EXPECT_EQ(RawExchange(port_, long_target),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
            "Content-Type: text/html\r\n" +
                std::string(kClosingHeaders));
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(ParseAnswer(RawExchange(port_, "GET /after HTTP/1.1\r\nHost: h\r\n\r\n")).Body,
            "page:GET:/after::");
}

TEST_F(HttpServerTest, ClientThatClosesHalfwayGetsNothingAndHarmsNothing) {
  {
    RawConnection connection(port_);
    connection.Send("GET /half HTTP/1.1\r\nHo");
    // Only the sending side is closed. The client can still read, so an empty ReadAll() shows that
    // the server ended the connection without any answer.
    connection.ShutdownWrite();
    EXPECT_EQ(connection.ReadAll(), "");
  }
  // This also shows that an HTTP/1.1 request without a Host header is served.
  EXPECT_EQ(ParseAnswer(RawExchange(port_, "GET /next HTTP/1.1\r\n\r\n")).Body, "page:GET:/next::");
}

TEST_F(HttpServerTest, StopEndsOpenConnectionsAndJoinsTheirThreads) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 5; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    idle.back()->Send("GET /slow HTTP/1.1\r\n");  // never finished
  }
  // Once the server has taken them all in, stop it: Stop must not wait for
  // the request time-out.
  ASSERT_TRUE(testing::WaitUntil([&] { return server_->CurrentConnections().served == 5; }));
  auto started = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(server_->Active());
  for (auto& c : idle) EXPECT_EQ(c->ReadAll(), "");
  EXPECT_THROW(RawConnection{port_}, std::runtime_error);
  // And it can be started again.
  server_->Start();
  EXPECT_EQ(ParseAnswer(RawExchange(server_->ListeningPort(), "GET /again HTTP/1.0\r\n\r\n")).Body,
            "page:GET:/again::");
}

TEST_F(HttpServerTest, StopWaitsForAHandlerThatIsStillRunning) {
  // The handler captures these locals by reference. They are declared before the server so that
  // they outlive it.
  std::atomic<bool> finished{false};
  std::mutex m;
  std::condition_variable entered;
  bool in_handler = false;
  TzeHTTPServer slow([&](const TzeHTTPRequest&, TzeHTTPResponse& a) {
    {
      std::lock_guard<std::mutex> guard(m);
      in_handler = true;
    }
    entered.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a.SetText("late");
    finished = true;
  });
  slow.SetDefaultPort(0);
  slow.Start();
  // RawExchange() blocks until the answer has come, so it needs a thread of its own while the test
  // calls Stop().
  std::thread client([&] { RawExchange(slow.ListeningPort(), "GET / HTTP/1.0\r\n\r\n"); });
  {
    std::unique_lock<std::mutex> lock(m);
    // The flag is checked under the mutex, so a handler that got there before this wait began is
    // not missed. Stop() then runs during the handler's 300 ms sleep.
    entered.wait(lock, [&] { return in_handler; });
  }
  slow.Stop();
  EXPECT_TRUE(finished);  // nothing of the handler runs after Stop returns
  client.join();
}

// The fixture's server already holds port_. A failed start must leave the second server inactive.
TEST_F(HttpServerTest, StartOnAPortInUseRaises) {
  TzeHTTPServer second([](const TzeHTTPRequest&, TzeHTTPResponse&) {});
  second.SetDefaultPort(port_);
  EXPECT_THROW(second.Start(), Exception);
  EXPECT_FALSE(second.Active());
}

TEST_F(HttpServerTest, ManyConcurrentClientsAreAllServed) {
  // Sixteen clients, each on an address of its own.
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 16; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::string doc = "/c" + std::to_string(t) + "_" + std::to_string(i);
        if (ParseAnswer(RawExchangeWhenServed("127.0.0.1", port_,
                                              "GET " + doc + " HTTP/1.0\r\n\r\n", ClientAddress(t)))
                .Body == "page:GET:" + doc + "::") {
          ++good;
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(good, 16 * 20);
}

// The shared places go to other users up to reserved_places short of the
// cap: one user more is turned away at once, root still finds its places,
// and beyond those root is turned away too. Those held are served after.
TEST_F(HttpServerTest, BeyondTheConnectionCapA503AtOnceAndTheOthersAreServedAfter) {
  if (!testing::CanSwitchUser()) GTEST_SKIP() << "other users need root";
  const int kOtherUsers =
      (server_->CurrentLimits().max_connections - server_->CurrentLimits().reserved_places) /
      server_->CurrentLimits().max_per_peer;
  std::vector<std::unique_ptr<RawConnection>> held;
  auto hold = [&](std::vector<std::unique_ptr<RawConnection>> connections) {
    for (auto& connection : connections) {
      connection->Send("GET /held" + std::to_string(held.size()) + " HTTP/1.1\r\n");  // unfinished
      held.push_back(std::move(connection));
    }
  };
  for (int user = 0; user < kOtherUsers; ++user) {
    hold(testing::ConnectAsUser(testing::OtherUid(user), server_->CurrentLimits().max_per_peer,
                                "127.0.0.1", port_, [user](int) { return ClientAddress(user); }));
  }
  const std::string busy =
      "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: text/html\r\n" +
      std::string(kClosingHeaders);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::RawExchangeAsUser(testing::OtherUid(kOtherUsers), "127.0.0.1", port_,
                                       "GET /extra HTTP/1.1\r\nHost: h\r\n\r\n"),
            busy);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // Root's places, from any loopback address.
  for (int i = 0; i < server_->CurrentLimits().reserved_places; ++i) {
    hold([&] {
      std::vector<std::unique_ptr<RawConnection>> one;
      one.push_back(std::make_unique<RawConnection>("127.0.0.1", port_, ClientAddress(i)));
      return one;
    }());
  }
  EXPECT_EQ(RawExchange(port_, "GET /extra HTTP/1.1\r\nHost: h\r\n\r\n"), busy);

  ASSERT_EQ(held.size(), static_cast<size_t>(server_->CurrentLimits().max_connections));
  for (size_t i = 0; i < held.size(); ++i) {
    held[i]->Send("Host: h\r\n\r\n");
    EXPECT_EQ(ParseAnswer(held[i]->ReadAll()).Body, "page:GET:/held" + std::to_string(i) + "::");
  }
  for (const auto& request : Seen()) EXPECT_NE(request.Document, "/extra");
  // Their places are free again.
  held.clear();
  EXPECT_EQ(
      ParseAnswer(RawExchangeWhenServed("127.0.0.1", port_, "GET /later HTTP/1.0\r\n\r\n")).Body,
      "page:GET:/later::");
}

// A local user is one peer whatever loopback address it uses: another user
// holding 8 idle connections on each of 20 addresses keeps 8 places, the
// rest are turned away at once, and root, also on those addresses, gets
// every answer.
TEST_F(HttpServerTest, AnotherUserOnTwentyLoopbackAddressesHoldsOneShareAndRootIsAnswered) {
  if (!testing::CanSwitchUser()) GTEST_SKIP() << "other users need root";
  constexpr int kAddresses = 20;
  constexpr int kPerAddress = 8;
  auto idle = testing::ConnectAsUser(testing::OtherUid(0), kAddresses * kPerAddress, "127.0.0.1",
                                     port_, [](int i) { return ClientAddress(i / kPerAddress); });
  for (auto& connection : idle) connection->Send("GET /idle HTTP/1.1\r\n");  // never finished
  int refused = 0;
  for (size_t i = server_->CurrentLimits().max_per_peer; i < idle.size(); ++i) {
    if (ParseAnswer(idle[i]->ReadAll()).StatusLine == "HTTP/1.1 503 Service Unavailable") {
      ++refused;
    }
  }
  EXPECT_EQ(refused, kAddresses * kPerAddress - server_->CurrentLimits().max_per_peer);

  std::set<std::string> answered;
  for (int i = 0; i < kAddresses; ++i) {
    const std::string document = "/admin" + std::to_string(i);
    const std::string request = "GET " + document + " HTTP/1.0\r\n\r\n";
    std::string answer = i % 4 == 3 ? RawExchange(port_, request, true)  // ::1
                                    : RawExchange("127.0.0.1", port_, request, ClientAddress(i));
    EXPECT_EQ(ParseAnswer(answer).Body, "page:GET:" + document + "::");
    answered.insert(document);
  }
  EXPECT_EQ(answered.size(), static_cast<size_t>(kAddresses));
  EXPECT_EQ(Seen().size(), static_cast<size_t>(kAddresses));  // none of the idle ones
}

// Sends `start`, then a byte every 200 ms, so that every single wait of the
// server stays short, and expects the server to close the connection once
// `limit` has passed since connecting (it is given 15 s more before the
// test gives up).
void ExpectDroppedWhileDripping(int port, const std::string& start,
                                std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  RawConnection slow(port);
  const auto connected = Clock::now();
  slow.Send(start);
  std::optional<Clock::duration> lasted;
  while (!lasted && Clock::now() - connected < limit + std::chrono::seconds(15)) {
    slow.Send("a");
    char byte;
    ssize_t n = ::recv(slow.fd(), &byte, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      lasted = Clock::now() - connected;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ASSERT_TRUE(lasted.has_value());
  EXPECT_GE(*lasted, limit);
  EXPECT_LT(*lasted, limit + std::chrono::milliseconds(5000));
}

// The head a byte now and then: the head as a whole still has its time (a
// short one here; the request's stays long, so that it is the head's time
// that ends the connection).
TEST_F(HttpServerTest, AHeadNotCompleteInTheHeadTimeAfterConnectingIsDropped) {
  TzeHTTPServer::Limits limits;
  limits.header_time = std::chrono::milliseconds(1000);
  StartWith(limits);
  ExpectDroppedWhileDripping(port_, "GET /slow HTTP/1.1\r\nX-Drip: ", limits.header_time);
  EXPECT_TRUE(Seen().empty());
}

// The head in time, the body a byte now and then: the request as a whole
// still has its time (a short one here), and never reaches the handler.
TEST_F(HttpServerTest, ARequestNotCompleteInTheRequestTimeAfterConnectingIsDropped) {
  TzeHTTPServer::Limits limits;
  limits.request_time = std::chrono::milliseconds(2000);
  StartWith(limits);
  ExpectDroppedWhileDripping(port_, "POST /slow HTTP/1.1\r\nContent-Length: 10000\r\n\r\n",
                             limits.request_time);
  EXPECT_TRUE(Seen().empty());
}

TEST(HttpServerGateTest, GateSeesEveryMethodBeforeTheHandler) {
  std::atomic<int> handled{0};
  // The second function is the gate. If it returns true the handler runs; if false, the response
  // it filled is sent as it is; if it throws, the client gets a 500 as with a handler's exception.
  TzeHTTPServer server(
      [&](const TzeHTTPRequest&, TzeHTTPResponse& a) {
        ++handled;
        a.SetText("in");
      },
      [](const TzeHTTPRequest& r, TzeHTTPResponse& a) {
        if (r.Document == "/broken") throw Exception("gate <failed>");
        if (r.Header("X-Pass") == "yes") return true;
        a.SetStatus(401, "Unauthorized");
        a.Authenticate = "Basic realm=\"t\"";
        return false;
      });
  server.SetDefaultPort(0);
  server.Start();
  const int port = server.ListeningPort();
  // PUT and BREW would never get to the handler, yet the gate must answer them like the others, so
  // that no method slips past the login.
  for (const char* method : {"GET", "HEAD", "POST", "PUT", "BREW"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(RawExchange(port, std::string(method) + " / HTTP/1.1\r\nHost: h\r\n\r\n"),
              "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Type: text/html\r\n"
              "WWW-Authenticate: Basic realm=\"t\"\r\n" +
                  std::string(kClosingHeaders));
  }
  EXPECT_EQ(handled, 0);
  auto broken = ParseAnswer(RawExchange(port, "GET /broken HTTP/1.0\r\nX-Pass: yes\r\n\r\n"));
  EXPECT_EQ(broken.StatusLine, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(broken.Body, "gate &lt;failed&gt;");
  EXPECT_EQ(ParseAnswer(RawExchange(port, "GET / HTTP/1.0\r\nX-Pass: yes\r\n\r\n")).Body, "in");
  // Only the last request counts: the 401s and the gate's exception all ended before the handler.
  EXPECT_EQ(handled, 1);
}

// A server whose gate refuses the login of a request with "X-Login: wrong",
// so that its peer is made to wait, and lets any other through. The peers
// are other local users, each on a loopback address of its own.
class PacedLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CanSwitchUser()) GTEST_SKIP() << "other users need root";
    server_.SetDefaultPort(0);
    server_.Start();
    port_ = server_.ListeningPort();
  }

  // `connections` failing logins of the user: it waits a second per
  // failure, all at once. Returns once the first has been refused, so that
  // users come one at a time: the listen queue never overflows and every
  // connection is taken in the order it was made.
  void FailFrom(int user, int connections, std::vector<std::unique_ptr<RawConnection>>& failing) {
    for (auto& connection :
         testing::ConnectAsUser(testing::OtherUid(user), connections, "127.0.0.1", port_,
                                [user](int) { return ClientAddress(user); })) {
      connection->Send("GET / HTTP/1.1\r\nX-Login: wrong\r\n\r\n");
      failing.push_back(std::move(connection));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MutexLock guard(lock_);
    while (failed_from_.count("uid " + std::to_string(testing::OtherUid(user))) == 0) {
      ASSERT_TRUE(refused_.WaitUntil(lock_, deadline));
    }
  }

  Mutex lock_;
  CondVar refused_;
  std::set<std::string> failed_from_ GUARDED_BY(lock_);  // by PeerKey
  TzeHTTPServer server_{[](const TzeHTTPRequest&, TzeHTTPResponse& a) { a.SetText("in"); },
                        [this](const TzeHTTPRequest& r, TzeHTTPResponse& a) {
                          if (r.Header("X-Login") != "wrong") return true;
                          {
                            MutexLock guard(lock_);
                            failed_from_.insert(r.PeerKey);
                          }
                          refused_.NotifyAll();
                          a.SetStatus(401, "Unauthorized");
                          a.PacePeer = true;
                          return false;
                        }};
  int port_ = 0;
};

TEST_F(PacedLoginTest, ConnectionsWaitingAfterFailedLoginsKeepOnlyTheirPeersPlaces) {
  // Every place's worth of failing logins, from as many users as it takes.
  std::vector<std::unique_ptr<RawConnection>> failing;
  for (int user = 0;
       user < server_.CurrentLimits().max_connections / server_.CurrentLimits().max_per_peer;
       ++user) {
    FailFrom(user, server_.CurrentLimits().max_per_peer, failing);
  }
  // One more of the first user finds its share taken.
  EXPECT_EQ(ParseAnswer(testing::RawExchangeAsUser(testing::OtherUid(0), "127.0.0.1", port_,
                                                   "GET / HTTP/1.0\r\n\r\n", ClientAddress(0)))
                .StatusLine,
            "HTTP/1.1 503 Service Unavailable");
  // They all wait now, and the admin is answered.
  EXPECT_EQ(
      ParseAnswer(RawExchange("127.0.0.1", port_, "GET / HTTP/1.0\r\n\r\n", "127.0.0.1")).Body,
      "in");
  for (auto& connection : failing) {
    EXPECT_EQ(ParseAnswer(connection->ReadAll()).StatusLine, "HTTP/1.1 401 Unauthorized");
  }
}

// Waiting is bounded as well. With max_waiting connections waiting (one
// refused login from each of as many users), a request of a peer that must
// wait is turned away at once, and a refused login of another is answered
// at once: both before any of those waiting is answered.
TEST_F(PacedLoginTest, BeyondTheWaitingPlacesNothingMoreWaits) {
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int user = 0; user < server_.CurrentLimits().max_waiting; ++user) FailFrom(user, 1, waiting);
  EXPECT_EQ(ParseAnswer(testing::RawExchangeAsUser(testing::OtherUid(0), "127.0.0.1", port_,
                                                   "GET / HTTP/1.0\r\n\r\n", ClientAddress(0)))
                .StatusLine,
            "HTTP/1.1 503 Service Unavailable");
  const int beyond = server_.CurrentLimits().max_waiting;
  EXPECT_EQ(ParseAnswer(testing::RawExchangeAsUser(testing::OtherUid(beyond), "127.0.0.1", port_,
                                                   "GET / HTTP/1.1\r\nX-Login: wrong\r\n\r\n",
                                                   ClientAddress(beyond)))
                .StatusLine,
            "HTTP/1.1 401 Unauthorized");
  // The first of them is due a second after its refusal.
  int answered = 0;
  for (auto& connection : waiting) {
    char c;
    const ssize_t peeked = ::recv(connection->fd(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    const int error = errno;
    if (peeked >= 0 || (error != EAGAIN && error != EWOULDBLOCK)) ++answered;
  }
  EXPECT_EQ(answered, 0) << "answered before the requests beyond the bound";
  for (auto& connection : waiting) {
    EXPECT_EQ(ParseAnswer(connection->ReadAll()).StatusLine, "HTTP/1.1 401 Unauthorized");
  }
}

}  // namespace
}  // namespace zelmora
