// The machine's administrator, as the web administration knows it without a
// login: the owner of the connection's socket, root or the user the program
// runs as, never an address. Real HTTP over loopback, other users being
// plain uids a forked child switches to; skipped where the test is not
// root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/testing/web_module_fixture.h"
#include "platform/cp1250_literal.h"
#include "platform/password_hash.h"
#include "testsupport/other_user.h"
#include "testsupport/raw_http_client.h"
#include "web/html_escape.h"
#include "web/web_users.h"

namespace zelmora {
namespace {

using testing::Basic;
using testing::ParseAnswer;
using testing::RawExchange;
using testing::RawExchangeAsUser;

std::string Form(int port, const std::string& to, const std::string& body,
                 const std::string& extra_headers = "") {
  const std::string host = to.find(':') != std::string::npos ? "[" + to + "]" : to;
  return "POST /postavke.html HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

const char kRefused[] = "Akcija Postavi <strong>nije</strong>";

class LocalAdministratorTest : public testing::WebModuleTest {
 protected:
  void SetUp() override {
    if (!testing::CanSwitchUser()) GTEST_SKIP() << "other users need root";
    WebModuleTest::SetUp();
    StartListening();
  }
};

// The attack of a second local user on the root daemon's settings: its
// server and a folder of its choosing, from 127.0.0.1, from another
// loopback address and from ::1. Refused with the page that says how to set
// a login, and nothing changes: settings, the saved file byte for byte, the
// folder not made. Root's own post is taken; the status page, the event
// log and a run stay open to the other user.
TEST_F(LocalAdministratorTest, AnotherUsersPostIsRefusedFromEveryLoopbackAddressAndRootsIsTaken) {
  const uint32_t other = testing::OtherUid(2);
  const std::string saved = testing::ReadFileBytes(folders_.ConfigBesideProgram());
  testing::TempFolder elsewhere;
  const std::string wanted_root = elsewhere / "tudje";
  const std::string attack =
      "server=napadac.example&port=40000&pollinterval=1&rootpath=" + wanted_root +
      "&akcija=Postavi";
  const std::string message =
      "Bez prijave postavke mijenja samo root s ovog računala, a ovu vezu je otvorio korisnik "_cp1250 +
      std::to_string(other) + ". Postavite lozinku: kao root pokrenite ZelmoraC /PASSWORD IME";
  for (const std::string address : {"127.0.0.1", "127.0.0.7", "::1"}) {
    SCOPED_TRACE(address);
    auto answer =
        ParseAnswer(RawExchangeAsUser(other, address, port_, Form(port_, address, attack)));
    EXPECT_EQ(answer.StatusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(answer.Body.find(kRefused), std::string::npos);
    EXPECT_NE(answer.Body.find("Poruka: " + HtmlEscape(message)), std::string::npos);
    EXPECT_EQ(NewestText(), message);
    EXPECT_EQ(module_->Settings().Server, "sync.local");
    EXPECT_EQ(module_->Settings().Port, 1974);
    EXPECT_EQ(module_->Settings().Projects.at(0).Path, project_.Path());
    EXPECT_EQ(testing::ReadFileBytes(folders_.ConfigBesideProgram()), saved);
    EXPECT_FALSE(std::filesystem::exists(wanted_root));
  }
  for (const char* page : {"/index.html", "/eventlog.html"}) {
    const std::string get = std::string("GET ") + page + " HTTP/1.0\r\n\r\n";
    EXPECT_EQ(ParseAnswer(RawExchangeAsUser(other, "127.0.0.1", port_, get)).StatusLine,
              "HTTP/1.1 200 OK");
  }
  EXPECT_EQ(ParseAnswer(RawExchangeAsUser(other, "127.0.0.1", port_,
                                          Form(port_, "127.0.0.1", "akcija=Sinhroniziraj")))
                .Header("Location"),
            "/index.html");
  EXPECT_TRUE(module_->RunRequested);

  // Root, from the same other address.
  auto taken = ParseAnswer(
      RawExchange("127.0.0.7", port_, Form(port_, "127.0.0.7", "server=blizu&akcija=Postavi")));
  EXPECT_EQ(taken.Header("Location"), "/postavke.html");
  EXPECT_EQ(module_->Settings().Server, "blizu");
  EXPECT_NE(testing::ReadFileBytes(folders_.ConfigBesideProgram()), saved);
}

// With a login listed, the login decides, for another local user as for
// anyone.
TEST_F(LocalAdministratorTest, WithALoginListedTheLoginDecides) {
  ShortenFailedLoginPause();
  SetWebUser(folders_.Program() / kWebUsersFileName, "ana", HashPassword("tajna"));
  const uint32_t other = testing::OtherUid(3);
  const std::string body = "server=prijavljen&akcija=Postavi";
  EXPECT_EQ(ParseAnswer(RawExchangeAsUser(other, "127.0.0.1", port_,
                                          Form(port_, "127.0.0.1", body, Basic("ana", "kriva"))))
                .StatusLine,
            "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(module_->Settings().Server, "sync.local");
  EXPECT_EQ(ParseAnswer(RawExchangeAsUser(other, "127.0.0.1", port_,
                                          Form(port_, "127.0.0.1", body, Basic("ana", "tajna"))))
                .Header("Location"),
            "/postavke.html");
  EXPECT_EQ(module_->Settings().Server, "prijavljen");
}

// The desktop program run by a desktop user: its user's post is taken,
// root's too, another user's is refused with the page that tells to set a
// login as the program's user. The program runs in a child switched to
// the desktop user.
TEST(DesktopAdministratorTest, TheProgramsOwnUserChangesTheSettingsAnotherDoesNot) {
  if (!testing::CanSwitchUser()) GTEST_SKIP() << "other users need root";
  const uint32_t desktop = testing::OtherUid(10);
  const uint32_t other = testing::OtherUid(11);
  testing::ConfigFolders folders;
  testing::TempFolder project;
  testing::WriteConfig(folders, project.Path());
  for (const std::string& path : {folders.Program().Path(), folders.Common().Path(),
                                  folders.ConfigBesideProgram(), project.Path()}) {
    ASSERT_EQ(::chown(path.c_str(), desktop, desktop), 0) << path;
  }
  const std::string config = folders.ConfigBesideProgram();
  const std::string saved = testing::ReadFileBytes(config);

  testing::ChildAsUser program(desktop, [](int report, int stop) {
    testing::RecordingApplication app;
    TdmDefaultZelmoraC module(nullptr);
    module.ZeCHTTPServer->SetDefaultPort(0);
    bool started = true;
    module.Start(nullptr, started);
    const std::string line = std::to_string(module.ZeCHTTPServer->ListeningPort()) + "\n";
    if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    char byte;
    while (::read(stop, &byte, 1) > 0) {
    }
    return started ? 0 : 1;
  });
  const std::string port_line = program.ReadLine();
  ASSERT_FALSE(port_line.empty());
  const int port = std::stoi(port_line);
  ASSERT_GT(port, 0) << port_line;

  const std::string message =
      "Bez prijave postavke mijenja samo korisnik " + std::to_string(desktop) +
      " (pod kojim program radi) ili root s ovog računala, a ovu vezu je "_cp1250
      "otvorio korisnik " +
      std::to_string(other) + ". Postavite lozinku: kao korisnik " + std::to_string(desktop) +
      " pokrenite ZelmoraC /PASSWORD IME";
  for (const std::string address : {"127.0.0.1", "127.0.0.9"}) {
    SCOPED_TRACE(address);
    auto refused = ParseAnswer(RawExchangeAsUser(
        other, address, port, Form(port, address, "server=napadac&akcija=Postavi")));
    EXPECT_NE(refused.Body.find(kRefused), std::string::npos);
    EXPECT_NE(refused.Body.find("Poruka: " + HtmlEscape(message)), std::string::npos);
    EXPECT_EQ(testing::ReadFileBytes(config), saved);
  }

  auto own = ParseAnswer(RawExchangeAsUser(desktop, "127.0.0.1", port,
                                           Form(port, "127.0.0.1", "server=moj&akcija=Postavi")));
  EXPECT_EQ(own.Header("Location"), "/postavke.html");
  EXPECT_NE(testing::ReadFileBytes(config).find("<serveradress>moj</serveradress>"),
            std::string::npos);
  auto roots = ParseAnswer(
      RawExchange("127.0.0.1", port, Form(port, "127.0.0.1", "server=rootov&akcija=Postavi")));
  EXPECT_EQ(roots.Header("Location"), "/postavke.html");
  EXPECT_NE(testing::ReadFileBytes(config).find("<serveradress>rootov</serveradress>"),
            std::string::npos);
  EXPECT_EQ(program.Stop(), 0);
}

}  // namespace
}  // namespace zelmora
