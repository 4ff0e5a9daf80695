// The login and the Host check of the web administration, on a real module
// over real loopback sockets: who gets 200, 401, 403 or 503, the one-second
// pause of an address after a failed login while other clients go on, the
// access files in states that lock the pages, the file of users as
// /PASSWORD writes it, and the settings action from another machine (in a
// network namespace of the test's own).
#include "web/web_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "core/testing/web_module_fixture.h"
#include "platform/accounts.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/host_names.h"
#include "platform/password_hash.h"
#include "platform/socket_owner.h"
#include "platform/trusted_file.h"
#include "testsupport/network_namespace.h"
#include "testsupport/other_user.h"
#include "testsupport/raw_http_client.h"
#include "testsupport/wait_until.h"
#include "web/web_users.h"

namespace zelmora {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ParseAnswer;
using testing::RawConnection;
using testing::RawExchange;

using testing::Base64;
using testing::Basic;

class WebAccessTest : public testing::WebModuleTest {
 protected:
  // The server is listening before a test body writes any access file, so the tests rely on those
  // files being read while it runs.
  void SetUp() override {
    WebModuleTest::SetUp();
    StartListening();
  }
  std::string UsersFile() const { return folders_.Program() / kWebUsersFileName; }
  // Sends one request and returns the raw answer. An empty host leaves the Host line out, while a
  // host of one blank sends the line without a name; the Host test needs the second form.
  std::string Request(const std::string& method, const std::string& host,
                      const std::string& extra_headers = "", bool ipv6 = false,
                      const std::string& path = "/index.html") {
    // An action field with an empty value asks for nothing to be done, so a POST that is let
    // through is expected to give 200 and not the redirect of a performed action. Its length is 7.
    std::string body = method == "POST" ? "akcija=" : "";
    std::string head = method + " " + path + " HTTP/1.1\r\n";
    if (!host.empty()) head += "Host: " + host + "\r\n";
    if (method == "POST") {
      head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n";
    }
    // The blank line that ends the head is added right after extra_headers, so each header in
    // there has to bring its own CRLF.
    return RawExchange(port_, head + extra_headers + "\r\n" + body, ipv6);
  }
  std::string Status(const std::string& method, const std::string& extra_headers,
                     bool ipv6 = false) {
    return ParseAnswer(Request(method, "127.0.0.1", extra_headers, ipv6)).StatusLine;
  }
};

TEST_F(WebAccessTest, WithoutUsersEveryRequestPassesAndWithUsersOnlyAListedLogin) {
  // Failed logins one after another: each waits out the pause, short here.
  ShortenFailedLoginPause();
  // No file, and a file of blank lines only: no login.
  EXPECT_EQ(Status("GET", ""), "HTTP/1.1 200 OK");
  testing::WriteFileBytes(UsersFile(), "\n  \r\n");
  EXPECT_EQ(Status("GET", ""), "HTTP/1.1 200 OK");

  SetWebUser(UsersFile(), "ana", HashPassword("tajna lozinka"));
  SetWebUser(UsersFile(), "marko", HashPassword("druga"));
  struct Case {
    const char* method;
    std::string headers;
    const char* status;
  } cases[] = {
      {"GET", "", "HTTP/1.1 401 Unauthorized"},
      {"POST", "", "HTTP/1.1 401 Unauthorized"},
      {"PUT", "", "HTTP/1.1 401 Unauthorized"},
      {"GET", Basic("ana", "tajna lozinka"), "HTTP/1.1 200 OK"},
      {"POST", Basic("ana", "tajna lozinka"), "HTTP/1.1 200 OK"},
      {"PUT", Basic("marko", "druga"), "HTTP/1.1 200 OK"},
      {"GET", "Authorization: basic " + Base64("marko:druga") + "\r\n", "HTTP/1.1 200 OK"},
      {"GET", Basic("ana", "druga"), "HTTP/1.1 401 Unauthorized"},  // another's password
      {"GET", Basic("ana", "tajna lozinkaX"), "HTTP/1.1 401 Unauthorized"},
      {"GET", Basic("nepoznat", "tajna lozinka"), "HTTP/1.1 401 Unauthorized"},
      {"GET", Basic("ANA", "tajna lozinka"), "HTTP/1.1 401 Unauthorized"},  // names are exact
      {"GET", "Authorization: Bearer abc\r\n", "HTTP/1.1 401 Unauthorized"},
      {"GET", "Authorization: Basic %%%\r\n", "HTTP/1.1 401 Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.headers);
    auto answer = ParseAnswer(Request(c.method, "127.0.0.1", c.headers));
    EXPECT_EQ(answer.StatusLine, c.status);
    if (answer.StatusLine == "HTTP/1.1 401 Unauthorized") {
      EXPECT_EQ(answer.Header("WWW-Authenticate"), "Basic realm=\"Zelmora\", charset=\"UTF-8\"");
      EXPECT_EQ(answer.Body, "");
    }
  }
  // A failed login is logged with the address and, on this machine, the
  // user; a missing one is not. Of the six failures within the minute only
  // the first has an entry.
  EXPECT_EQ(NewestText(), "Neuspjela prijava u web administraciju s adrese 127.0.0.1 (korisnik " +
                              AccountName(ProgramUser()) + ")");
  int failure_entries = 0;
  for (int i = 0; i < module_->EventLog->Count(); ++i) {
    if (module_->EventLog->Items(i).Text.starts_with("Neuspjel")) ++failure_entries;
  }
  EXPECT_EQ(failure_entries, 1);

  // The file is read on each request: removing the last user opens the pages.
  ASSERT_TRUE(RemoveWebUser(UsersFile(), "ana"));
  EXPECT_EQ(Status("GET", Basic("ana", "tajna lozinka")), "HTTP/1.1 401 Unauthorized");
  ASSERT_TRUE(RemoveWebUser(UsersFile(), "marko"));
  EXPECT_EQ(Status("GET", ""), "HTTP/1.1 200 OK");
}

TEST_F(WebAccessTest, MonitoringDocumentsPassThePagesGateAndCountFailedLogins) {
  ShortenFailedLoginPause();
  const auto get = [this](const std::string& path, const std::string& host,
                          const std::string& headers) {
    return ParseAnswer(Request("GET", host, headers, false, path));
  };
  for (const std::string path : {"/metrics", "/status.json"}) {
    SCOPED_TRACE(path);
    // A page of another site, by a name made to point here: refused.
    auto foreign = get(path, "evil.example:" + std::to_string(port_), "");
    EXPECT_EQ(foreign.StatusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(foreign.Body.find("zelmora"), std::string::npos);
    auto open = get(path, "127.0.0.1", "");
    EXPECT_EQ(open.StatusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(open.Body.find("login_failures_total"), std::string::npos);
  }
  EXPECT_EQ(get("/metrics", "127.0.0.1", "").Header("Content-Type"),
            "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(get("/status.json", "127.0.0.1", "").Header("Content-Type"), "application/json");

  SetWebUser(UsersFile(), "ana", HashPassword("tajna"));
  for (const std::string path : {"/metrics", "/status.json"}) {
    SCOPED_TRACE(path);
    auto none = get(path, "127.0.0.1", "");
    EXPECT_EQ(none.StatusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(none.Body, "");
    auto wrong = get(path, "127.0.0.1", Basic("ana", "kriva"));
    EXPECT_EQ(wrong.StatusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(wrong.Body, "");
  }
  // Both refused logins are counted, though the event log heard of one.
  auto metrics = get("/metrics", "127.0.0.1", Basic("ana", "tajna"));
  EXPECT_EQ(metrics.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_NE(metrics.Body.find("\nzelmora_login_failures_total 2\n"), std::string::npos)
      << metrics.Body;
  auto json = get("/status.json", "127.0.0.1", Basic("ana", "tajna"));
  EXPECT_EQ(json.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_NE(json.Body.find("\"login_failures_total\":2,"), std::string::npos) << json.Body;
}

TEST_F(WebAccessTest, ADamagedUsersFileLocksThePages) {
  ShortenFailedLoginPause();
  testing::WriteFileBytes(UsersFile(), "ana\n");  // no hash: nobody can log in
  EXPECT_EQ(Status("GET", ""), "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(Status("GET", Basic("ana", "")), "HTTP/1.1 401 Unauthorized");
}

// The peer that waits is a local user, whatever loopback address it uses
// next; the administrator on the same addresses is served at once.
TEST_F(WebAccessTest, AFailedAddressWaitsASecondWhileOtherClientsAreServedAtOnce) {
  if (!testing::CanSwitchUser()) GTEST_SKIP() << "other users need root";
  SetWebUser(UsersFile(), "ana", HashPassword("tajna"));
  // The administrator has logged in before.
  ASSERT_EQ(Status("GET", Basic("ana", "tajna"), true), "HTTP/1.1 200 OK");
  const uint32_t other = testing::OtherUid(1);
  auto status_as_other = [&](const std::string& to, const std::string& from,
                             const std::string& credentials) {
    return ParseAnswer(testing::RawExchangeAsUser(
                           other, to, port_,
                           "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + credentials + "\r\n", from))
        .StatusLine;
  };

  const auto started = Clock::now();
  auto failing = std::async(std::launch::async, [&] {
    std::string status = status_as_other("127.0.0.1", "127.0.0.1", Basic("ana", "kriva"));
    return std::make_pair(status, Clock::now() - started);
  });
  // Once the failure is on record (its log entry, then its connection put to
  // wait), the same user with the right password on another address is
  // held as well.
  const std::string failure_entry =
      "Neuspjela prijava u web administraciju s adrese 127.0.0.1 "
      "(korisnik " +
      std::to_string(other) + ")";
  for (int i = 0; i < 500 && NewestText() != failure_entry; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(NewestText(), failure_entry);
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return module_->ZeCHTTPServer->CurrentConnections().waiting == 1; }));
  auto same_address = std::async(std::launch::async, [&] {
    std::string status = status_as_other("::1", "", Basic("ana", "tajna"));
    return std::make_pair(status, Clock::now() - started);
  });
  const auto other_sent = Clock::now();
  std::string other_status = Status("GET", Basic("ana", "tajna"));
  const auto other_took = Clock::now() - other_sent;

  auto [failed_status, failed_after] = failing.get();
  auto [same_status, same_after] = same_address.get();
  EXPECT_EQ(other_status, "HTTP/1.1 200 OK");
  EXPECT_EQ(failed_status, "HTTP/1.1 401 Unauthorized");
  EXPECT_GE(failed_after, std::chrono::seconds(1));
  EXPECT_EQ(same_status, "HTTP/1.1 200 OK");
  EXPECT_GE(same_after, std::chrono::seconds(1));
  EXPECT_LT(other_sent + other_took - started, failed_after);
}

// A changed password ends the old one at once, also for a login that was
// checked and remembered before the change; the new one is checked afresh.
TEST_F(WebAccessTest, AChangedPasswordEndsARememberedLoginAtOnce) {
  ShortenFailedLoginPause();
  SetWebUser(UsersFile(), "ana", HashPassword("stara"));
  SetWebUser(UsersFile(), "marko", HashPassword("njegova"));
  ASSERT_EQ(Status("GET", Basic("ana", "stara")), "HTTP/1.1 200 OK");      // checked
  ASSERT_EQ(Status("GET", Basic("ana", "stara")), "HTTP/1.1 200 OK");      // remembered
  ASSERT_EQ(Status("GET", Basic("marko", "njegova")), "HTTP/1.1 200 OK");  // remembered too

  SetWebUser(UsersFile(), "ana", HashPassword("nova"));
  EXPECT_EQ(Status("GET", Basic("ana", "stara")), "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(Status("GET", Basic("ana", "nova")), "HTTP/1.1 200 OK");
  EXPECT_EQ(Status("GET", Basic("marko", "njegova")), "HTTP/1.1 200 OK");
  // Set again to the old text: a new hash, so a fresh check, which passes.
  SetWebUser(UsersFile(), "ana", HashPassword("stara"));
  EXPECT_EQ(Status("GET", Basic("ana", "nova")), "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(Status("GET", Basic("ana", "stara")), "HTTP/1.1 200 OK");
}

// Another local user storming wrong passwords from 20 loopback addresses,
// 8 connections each, is one peer: 8 places, paced as one, its checks
// queued with everyone's. The administrator's logins meanwhile are all
// answered.
TEST_F(WebAccessTest, AnotherUsersWrongPasswordStormLeavesTheAdministratorEveryAnswer) {
  if (!testing::CanSwitchUser()) GTEST_SKIP() << "other users need root";
  // The peer's wait does not grow beyond one pause: how it grows is not
  // tested here, and its eight failures would wait 8 s.
  TzeHTTPServer::Limits limits;
  limits.longest_pause = limits.failed_login_pause;
  RestartListening(limits);
  SetWebUser(UsersFile(), "ana", HashPassword("tajna"));
  constexpr int kAddresses = 20;
  constexpr int kPerAddress = 8;
  auto storm = testing::ConnectAsUser(
      testing::OtherUid(5), kAddresses * kPerAddress, "127.0.0.1", port_,
      [](int i) { return "127.0.3." + std::to_string(i / kPerAddress + 1); });
  for (auto& connection : storm) {
    connection->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Basic("ana", "kriva") + "\r\n");
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Status("GET", Basic("ana", "tajna"), i % 2 == 1), "HTTP/1.1 200 OK") << i;
  }
  int refused = 0;
  int failed = 0;
  for (auto& connection : storm) {
    const std::string status = ParseAnswer(connection->ReadAll()).StatusLine;
    if (status == "HTTP/1.1 503 Service Unavailable") ++refused;
    if (status == "HTTP/1.1 401 Unauthorized") ++failed;
  }
  EXPECT_EQ(failed, module_->ZeCHTTPServer->CurrentLimits().max_per_peer);
  EXPECT_EQ(refused,
            kAddresses * kPerAddress - module_->ZeCHTTPServer->CurrentLimits().max_per_peer);
}

TEST_F(WebAccessTest, HostMustNameThisMachineForEveryMethod) {
  // The blank line, the capitals and the CRLF are deliberate: the row with zelmora.example passes
  // only if the reader skips the first, ignores case and drops the carriage return.
  testing::WriteFileBytes(folders_.Program() / kWebHostsFileName, "\nZelmora.Example\r\n");
  std::vector<std::string> names = LocalHostNames();
  // Has to stop the test, as front() and back() of an empty vector are undefined. With a single
  // name both rows test the same one.
  ASSERT_FALSE(names.empty());
  const std::string port = ":" + std::to_string(port_);
  // A numeric address passes even if it is not this machine's and whatever the port, since a
  // rebound page arrives under a name. An IPv6 address needs both brackets, brackets around a name
  // do not help, and a port must be digits. Names are compared whole: localhost.evil.example gains
  // nothing from its beginning.
  struct Case {
    std::string host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1" + port, true},
      {"127.0.0.1", true},
      {"192.168.7.9:1976", true},
      {"[::1]" + port, true},
      {"[::1]", true},
      {"localhost", true},
      {"LocalHost" + port, true},
      {names.front() + port, true},
      {names.back(), true},
      {"zelmora.example" + port, true},
      {"evil.example", false},
      {"evil.example" + port, false},
      {"127.0.0.1.evil.example", false},
      {"localhost.evil.example", false},
      {"[::1", false},
      {"[evil.example]", false},
      {"::1", false},
      {"localhost:80x", false},
      {" ", false},
  };
  // Nineteen hosts with three methods make 57 requests. There is no file of users yet, so a status
  // other than 200 comes from the host check.
  for (const Case& c : cases) {
    for (const char* method : {"GET", "POST", "PUT"}) {
      SCOPED_TRACE(std::string(method) + " Host: " + c.host);
      std::string status = ParseAnswer(Request(method, c.host)).StatusLine;
      EXPECT_EQ(status, c.allowed ? "HTTP/1.1 200 OK" : "HTTP/1.1 403 Forbidden");
    }
  }
  // No Host at all (an HTTP/1.0 tool): nothing for a rebound name to abuse.
  EXPECT_EQ(ParseAnswer(RawExchange(port_, "GET / HTTP/1.0\r\n\r\n")).StatusLine,
            "HTTP/1.1 200 OK");
  // Two Host headers pass only when both do.
  EXPECT_EQ(ParseAnswer(RawExchange(port_,
                                    "GET / HTTP/1.1\r\nHost: localhost\r\n"
                                    "Host: evil.example\r\n\r\n"))
                .StatusLine,
            "HTTP/1.1 403 Forbidden");
  // The host check comes before the login.
  SetWebUser(UsersFile(), "ana", HashPassword("tajna"));
  // A correct login does not make up for a foreign name.
  EXPECT_EQ(ParseAnswer(Request("GET", "evil.example", Basic("ana", "tajna"))).StatusLine,
            "HTTP/1.1 403 Forbidden");
}

TEST_F(WebAccessTest, AnAccessFileOthersCouldHaveMadeLocksThePagesUntilMended) {
  namespace fs = std::filesystem;
  const std::string good = folders_.Program() / "good";
  testing::WriteFileBytes(good, "ana:$y$x\n");
  const std::string to_the_program = std::to_string(::geteuid());
  struct Case {
    const char* state;
    std::function<void(const std::string&)> make;
    std::string reason;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "nije obična datoteka"_cp1250},
      {"folder", [](const std::string& p) { fs::create_directory(p); },
       "nije obična datoteka"_cp1250},
      {"link", [&](const std::string& p) { fs::create_symlink(good, p); }, "je poveznica"},
      {"dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent/x", p); },
       "je poveznica"},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "je poveznica"},
      {"mode 0666",
       [](const std::string& p) {
         testing::WriteFileBytes(p, "\n");
         ::chmod(p.c_str(), 0666);
       },
       "je mogu mijenjati i drugi korisnici (prava 0666)"},
      {"mode 0620",
       [](const std::string& p) {
         testing::WriteFileBytes(p, "\n");
         ::chmod(p.c_str(), 0620);
       },
       "je mogu mijenjati i drugi korisnici (prava 0620)"},
      {"other owner",
       [](const std::string& p) {
         testing::WriteFileBytes(p, "\n");
         ::chmod(p.c_str(), 0600);
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       "pripada korisniku 65534, a ne rootu ni korisniku programa (" + to_the_program + ")"},
      {"65 KiB",
       [](const std::string& p) { testing::WriteFileBytes(p, std::string(65 * 1024, '#')); },
       "je veća od 64 KiB"_cp1250},
  };
  for (const char* file : {kWebUsersFileName, kWebHostsFileName}) {
    const std::string path = folders_.Program() / file;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + ": " + c.state);
      if (std::string(c.state) == "other owner" && ::geteuid() != 0) {
        continue;  // only root gives a file away
      }
      c.make(path);
      const int entries = module_->EventLog->Count();
      for (int request = 0; request < 2; ++request) {
        const auto sent = Clock::now();
        auto answer = ParseAnswer(Request("GET", "127.0.0.1"));
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
        EXPECT_EQ(answer.StatusLine, "HTTP/1.1 503 Service Unavailable");
        EXPECT_EQ(answer.Header("Content-Length"), "<absent>");
        EXPECT_EQ(answer.Body, "");
      }
      // One entry for the state, not one per request.
      EXPECT_EQ(module_->EventLog->Count(), entries + 1);
      EXPECT_EQ(NewestText(), "Datoteka " + path + " se ne koristi jer " + c.reason +
                                  "; web administracija je zaključana dok se to ne ispravi"_cp1250);
      // The switches leave such a file alone and say why.
      if (std::string(file) == kWebUsersFileName) {
        EXPECT_THROW(SetWebUser(path, "ivo", "$y$z"), Exception);
      }
      fs::remove(path);
      EXPECT_EQ(Status("GET", ""), "HTTP/1.1 200 OK");
    }
  }
}

// Whoever may write the access files' folder may remove webusers, or put
// another in its place: such a folder locks the pages, with the files or
// without them, until it is mended.
TEST_F(WebAccessTest, AFolderOthersMayWriteLocksThePagesUntilMended) {
  const std::string folder = folders_.Program().Path();
  ASSERT_EQ(Status("GET", ""), "HTTP/1.1 200 OK");
  ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
  EXPECT_EQ(Status("GET", ""), "HTTP/1.1 503 Service Unavailable");
  std::vector<std::string> texts;
  for (int32_t i = 0; i < module_->EventLog->Count(); ++i) {
    texts.push_back(module_->EventLog->Items(i).Text);
  }
  for (const char* file : {kWebUsersFileName, kWebHostsFileName}) {
    EXPECT_THAT(texts, ::testing::Contains(
                           "Datoteka " + folder + "/" + file + " se ne koristi jer mapu " + folder +
                           " mogu mijenjati i drugi korisnici (prava 0770); web "
                           "administracija je zaključana dok se to ne ispravi"_cp1250));
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(Status("GET", ""), "HTTP/1.1 200 OK");
}

TEST(WebUsersTest, PasswordSwitchesKeepOtherUsersAndWriteAFileOnlyItsOwnerReads) {
  testing::TempFolder folder;
  const std::string path = folder / kWebUsersFileName;
  SetWebUser(path, "ana", "$y$first");
  SetWebUser(path, "ivo", "$y$second");
  SetWebUser(path, "ana", "$y$third");
  EXPECT_EQ(testing::ReadFileBytes(path), "ana:$y$third\nivo:$y$second\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ::chmod(path.c_str(), 0644);
  EXPECT_FALSE(RemoveWebUser(path, "nobody"));
  EXPECT_TRUE(RemoveWebUser(path, "ana"));
  EXPECT_EQ(testing::ReadFileBytes(path), "ivo:$y$second\n");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_TRUE(IsValidWebUserName("ana.marić"_cp1250));
  for (const char* bad : {"", "a:b", "a\nb", "a\tb"}) EXPECT_FALSE(IsValidWebUserName(bad)) << bad;
}

// The settings action from a client that is not this machine: the server
// and both clients in a network namespace of the test's own.
class RemoteSettingsTest : public testing::WebModuleTest {
 protected:
  // The namespace has to be entered before StartListening, because a socket belongs to the network
  // namespace in which it is created. Where the system does not allow one, GTEST_SKIP leaves SetUp
  // and the test body does not run.
  void SetUp() override {
    WebModuleTest::SetUp();
    network_ = std::make_unique<testing::TestNetworkNamespace>();
    if (!network_->Entered()) GTEST_SKIP() << "no network namespace: " << network_->Problem();
    StartListening();
  }
  // The client is chosen by its own address, from. The server address follows from it, and Host
  // repeats that address, so the host check passes and the outcome depends on who is asking.
  testing::ParsedAnswer Send(const std::string& from, const std::string& method,
                             const std::string& target, const std::string& form = "",
                             const std::string& extra_headers = "") {
    // The other address connects to this machine's outer address; a loopback client connects to
    // the same loopback address it comes from.
    const std::string to = from == testing::TestNetworkNamespace::kOtherAddress
                               ? testing::TestNetworkNamespace::kThisAddress
                               : from;
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: " + to + ":" +
                       std::to_string(port_) + "\r\n" + extra_headers;
    if (method == "POST") {
      head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
              std::to_string(form.size()) + "\r\n";
    }
    return ParseAnswer(RawExchange(to, port_, head + "\r\n" + form, from));
  }

  // Filled in SetUp and not in a constructor, so that a failure to enter can still skip the test.
  std::unique_ptr<testing::TestNetworkNamespace> network_;
};

TEST_F(RemoteSettingsTest, WithoutALoginSettingsChangeOnlyFromThisMachine) {
  const std::string other = testing::TestNetworkNamespace::kOtherAddress;
  auto refused = Send(other, "POST", "/postavke.html", "server=daleko&akcija=Postavi");
  EXPECT_EQ(refused.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_NE(refused.Body.find("Akcija Postavi <strong>nije</strong>"), std::string::npos);
  EXPECT_NE(
      refused.Body.find("(adresa 192.0.2.1 nije lokalna). Za promjene s drugih računala "_cp1250
                        "postavite lozinku: ZelmoraC /PASSWORD IME"),
      std::string::npos);
  EXPECT_EQ(module_->Settings().Server, "sync.local");

  // The status page, the event log and a run stay open to it.
  EXPECT_EQ(Send(other, "GET", "/").StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(Send(other, "GET", "/eventlog.html").StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(Send(other, "POST", "/", "akcija=Sinhroniziraj").Header("Location"), "/index.html");
  EXPECT_TRUE(module_->RunRequested);

  // This machine may.
  EXPECT_EQ(
      Send("127.0.0.1", "POST", "/postavke.html", "server=blizu&akcija=Postavi").Header("Location"),
      "/postavke.html");
  EXPECT_EQ(module_->Settings().Server, "blizu");

  // With a login, the other machine may too.
  SetWebUser(folders_.Program() / kWebUsersFileName, "ana", HashPassword("tajna"));
  EXPECT_EQ(
      Send(other, "POST", "/postavke.html", "server=daleko&akcija=Postavi", Basic("ana", "tajna"))
          .Header("Location"),
      "/postavke.html");
  EXPECT_EQ(module_->Settings().Server, "daleko");
}

}  // namespace
}  // namespace zelmora
