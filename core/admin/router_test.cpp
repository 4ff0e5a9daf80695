// Routing, page filling and actions of the web administration, called the way
// the server calls them but without sockets.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/admin/actions.h"
#include "core/admin/template_filler.h"
#include "core/testing/web_module_fixture.h"
#include "platform/accounts.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"
#include "platform/socket_owner.h"
#include "platform/trusted_file.h"
#include "web/html_escape.h"
#include "web/resources.h"

namespace zelmora {
namespace {

using testing::MakeRequest;
using testing::WebModuleTest;

using RouterTest = WebModuleTest;

// Each target is recognised by a text that the expected page holds. A path that matches no page
// still answers 200 with the page served for "/", so a broken route would show up here as a wrong
// marker and not as an error status.
TEST_F(RouterTest, DocumentsRouteIgnoringCaseAndQuery) {
  struct Case {
    const char* target;
    const char* marker;  // a text only that answer holds
    const char* content_type;
  } cases[] = {
      {"/POSTAVKE.HTML", "name=\"rootpath\"", "text/html"},
      {"/style.css?v=2", "A:hover", "text/css"},
      {"/eventlog.html", "R. b.", "text/html"},
      {"/EventLog.Html?page=2", "R. b.", "text/html"},
      {"/", "Sve poruke", "text/html"},
      {"/index.html", "Sve poruke", "text/html"},
      {"/nema/takve.html", "Sve poruke", "text/html"},
      {"/postavke.html/", "Sve poruke", "text/html"},  // whole texts must match
  };
  // The query is cut off before the match: "/EventLog.Html?page=2" must give the same page as
  // "/eventlog.html".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TzeHTTPResponse response = Serve(MakeRequest("GET", c.target));
    EXPECT_EQ(response.ResponseNo, 200);
    EXPECT_TRUE(response.HasBody);
    EXPECT_EQ(response.ContentType, c.content_type);
    EXPECT_NE(response.ContentText.find(c.marker), std::string::npos);
  }
  // The router branches off POST alone, so HEAD fills the response as GET does and the whole image
  // is expected in ContentText.
  TzeHTTPResponse jpeg = Serve(MakeRequest("HEAD", "/ZelmoraProject_Footer.JPG"));
  EXPECT_EQ(jpeg.ContentType, "image/jpeg");
  EXPECT_EQ(jpeg.ContentText, GetResourceBytes("zelmoraproject_footer_jpg", TResourceType::RCData));
}

// The settings of the fixture must reach the page, and with no run made yet both time rows must
// read "(nije definirano)" instead of some zero date.
TEST_F(RouterTest, StatusPageShowsSettingsAndUndefinedTimes) {
  std::string page = Serve(MakeRequest("GET", "/")).ContentText;
  for (std::string fragment :
       {std::string("<p class=\"white\">sync.local</p>"),
        std::string("<p class=\"white\">1974</p>"),
        std::string("<span class=\"white\">60</span> min."),
        "<p class=\"white\">" + project_.Path() + "</p>",
        std::string("<td><p>Zadnje spajanje</p></td>\r\n"
                    "    <td bgcolor=\"#FD5200\"><p class=\"white\">(nije definirano)</p>"),
        std::string("<td><p>Zadnja sinhronizacija</p></td>\r\n"
                    "    <td bgcolor=\"#FD5200\"><p class=\"white\">(nije definirano)</p>"),
        "<p class=\"white\">" + module_->LastMessage() + "</p>"}) {
    // The fragment is streamed into the failure text because all of them share this one line.
    EXPECT_NE(page.find(fragment), std::string::npos) << fragment;
  }
  // A "{%" left in the page would mean a placeholder that the filler did not know or did not
  // reach.
  EXPECT_EQ(page.find("{%"), std::string::npos);
}

TEST_F(RouterTest, TemplateValuesAreEscapedAndPlaceholdersIgnoreCase) {
  // The server name holds the characters that HTML gives a meaning to. Clearing the projects
  // leaves ROOTPATH without a value, which must show as "(nije definirano)" and not fail.
  EditSettings(*module_, [&](TzeSettings& s) {
    s.Server = "a<b>&\"c\"";
    s.Projects.clear();
  });
  // The time is set directly, so no run is needed, and the expected text below is built from the
  // same date.
  module_->LastAttempt = EncodeDateTime({2024, 3, 5, 0, 0, 0, 0});
  std::string filled = FillTemplate(
      *module_, "{%server%}|{%Server%}|{%ROOTPATH%}|{%LASTATTEMPT%}|{%FILTER%}|{%PORT%}",
      MakeRequest("GET", "/?filter=%3Cx%3E"));
  // The parts follow the template in order. SERVER comes twice, in lower and mixed case, with the
  // same result; the filter %3Cx%3E is first decoded to <x> and then escaped to &lt;x&gt;.
  EXPECT_EQ(filled, "a&lt;b&gt;&amp;&quot;c&quot;|a&lt;b&gt;&amp;&quot;c&quot;|(nije definirano)|" +
                        DateTimeToDisplay(EncodeDateTime({2024, 3, 5, 0, 0, 0, 0})) +
                        "|&lt;x&gt;|1974");
}

// %3C1 decodes to "<1", which matches the entry "zapis <1>", so its row stays on the page. The
// filter has to travel in the paging links, or a step to another page would lose it.
TEST_F(RouterTest, EventLogPageCarriesTheFilterInLinksAndInput) {
  module_->EventLog->Add("zapis <1>");
  std::string page = Serve(MakeRequest("GET", "/eventlog.html?filter=%3C1")).ContentText;
  // No page is named in the request, so page 1 is shown. The first and the previous link both stay
  // at 1, and the next one goes to 2.
  EXPECT_NE(page.find("eventlog.html?page=1&filter=&lt;1\">&lt&lt</a>"), std::string::npos);
  EXPECT_NE(page.find("eventlog.html?page=1&filter=&lt;1\">&lt</a>"), std::string::npos);
  EXPECT_NE(page.find("eventlog.html?page=2&filter=&lt;1\">&gt</a>"), std::string::npos);
  EXPECT_NE(page.find("name=\"filter\" value=\"&lt;1\""), std::string::npos);
  EXPECT_NE(page.find(">zapis &lt;1&gt;</p>"), std::string::npos);
  // The search minds case, so the lower-case "eventlog.html" in the links does not trip it; an
  // upper-case placeholder name left unfilled would.
  EXPECT_EQ(page.find("EVENTLOG"), std::string::npos);
}

// A lone "(" is not a valid regular expression. The error leaves Serve as an exception, while the
// other pages ignore the filter parameter and answer as usual.
TEST_F(RouterTest, InvalidFilterFailsOnlyTheEventLogPage) {
  EXPECT_THROW(Serve(MakeRequest("GET", "/eventlog.html?filter=(")), Exception);
  EXPECT_EQ(Serve(MakeRequest("GET", "/index.html?filter=(")).ResponseNo, 200);
  EXPECT_EQ(Serve(MakeRequest("GET", "/postavke.html?filter=(")).ResponseNo, 200);
}

TEST_F(RouterTest, LongFiltersAreJudgedByThemselvesNotByThePage) {
  // The page repeats the escaped filter after the row block; however long
  // it is, finding the block must not fail. What remains is the filter's own
  // verdict: PCRE2 compiles at most 64 KiB, so 60,000 letters are too large.
  module_->EventLog->Add("zapis \"1\"");
  // This entry matches none of the filters below, so its absence from the page shows that the
  // filter was applied.
  module_->EventLog->Add("drugi");
  std::string quotes_query, quotes_shown;
  // One quote takes three characters in the query and six on the page, so 15,000 of them become
  // 90,000 characters of escaped filter in each place that repeats it.
  for (int i = 0; i < 15000; ++i) {
    quotes_query += "%22";
    quotes_shown += "&quot;";
  }
  // %7C decodes to "|", so a filter reads as "zapis" or the long rest. The short alternative finds
  // the first entry whatever the rest holds. The position 60006 in the error is the 6 characters
  // of "zapis|" plus the 60,000 letters.
  const struct {
    std::string query;  // "zapis|" and more
    std::string shown;
    std::string error;  // empty: the page
  } cases[] = {
      {"zapis%7C" + quotes_query, "zapis|" + quotes_shown, ""},
      {"zapis%7C" + std::string(30000, 'q'), "zapis|" + std::string(30000, 'q'), ""},
      {"zapis%7C" + std::string(60000, 'q'), "",
       "Neispravan izraz na poziciji 60006: regular expression is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.size());
    const TzeHTTPRequest request = MakeRequest("GET", "/eventlog.html?filter=" + c.query);
    if (!c.error.empty()) {
      // The message itself is compared, which EXPECT_THROW cannot do. If Serve returns normally,
      // ADD_FAILURE reports it, since the catch block would then be skipped without a word.
      try {
        Serve(request);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
      continue;
    }
    TzeHTTPResponse response = Serve(request);
    EXPECT_EQ(response.ResponseNo, 200);
    const std::string& page = response.ContentText;
    EXPECT_NE(page.find(">zapis &quot;1&quot;</p>"), std::string::npos);
    EXPECT_EQ(page.find(">drugi</p>"), std::string::npos);
    EXPECT_NE(page.find("name=\"filter\" value=\"" + c.shown + "\""), std::string::npos);
    // The filter is checked in the input and in a link, as both stand after the row block and must
    // come out uncut.
    EXPECT_NE(page.find("eventlog.html?page=2&filter=" + c.shown + "\">&gt</a>"),
              std::string::npos);
  }
}

// The action is found after "+" is decoded to a space, outer spaces are trimmed and case is
// ignored. The posted path plays no part: a POST goes to the action handler before any page is
// looked up, so "/style.css" serves as well as "/".
TEST_F(RouterTest, SynchronizeRequestsARunAndRedirects) {
  for (const char* body :
       {"akcija=Sinhroniziraj", "akcija=+sinhroniziraj+", "akcija=SINHRONIZIRAJ"}) {
    SCOPED_TRACE(body);
    // The flag would stay set from the pass before, and the check below would then prove nothing.
    module_->RunRequested = false;
    TzeHTTPResponse response = Serve(MakeRequest("POST", "/style.css", body));
    EXPECT_EQ(response.ResponseNo, 302);
    EXPECT_EQ(response.ResponseText, "Moved Temporarily");
    EXPECT_EQ(response.Location, "/index.html");
    EXPECT_FALSE(response.HasBody);
    EXPECT_TRUE(module_->RunRequested);
    EXPECT_EQ(NewestText(), "Pokrenuta sinkronizacija");
  }
}

TEST_F(RouterTest, SynchronizeWhileRunningShowsTheFailedActionPage) {
  // A run is only pretended here by setting the flag; nothing is synchronised.
  module_->Running = true;
  TzeHTTPResponse response = Serve(MakeRequest("POST", "/", "akcija=+sinhroniziraj"));
  EXPECT_EQ(response.ResponseNo, 200);
  // The failure page answers 200 and not an error status. It names the action trimmed, but in the
  // letter case it was sent in.
  EXPECT_NE(response.ContentText.find("Akcija sinhroniziraj <strong>nije</strong> pokrenuta:"),
            std::string::npos);
  EXPECT_NE(response.ContentText.find("Poruka: Sinhronizacija se već izvršava"_cp1250),
            std::string::npos);
  EXPECT_EQ(NewestText(), "Sinhronizacija se već izvršava"_cp1250);
  // The refused request must not be kept for later, or a second run would follow the current one.
  EXPECT_FALSE(module_->RunRequested);
}

// An action that is not known, not sent or empty gets a bare 200 with no body, and leaves no entry
// in the log. %9A is the Windows-1250 byte of "š".
TEST_F(RouterTest, UnknownOrMissingActionChangesNothing) {
  for (const char* body : {"akcija=Obri%9Ai", "nesto=1", "akcija="}) {
    SCOPED_TRACE(body);
    int count = module_->EventLog->Count();
    TzeHTTPResponse response = Serve(MakeRequest("POST", "/", body));
    EXPECT_EQ(response.ResponseNo, 200);
    EXPECT_FALSE(response.HasBody);
    EXPECT_EQ(module_->EventLog->Count(), count);
  }
}

// The fields show how values are read: "+drugi.local+" loses its outer spaces, and "$10" is
// hexadecimal, giving 16. The web port follows the server's port plus 2, so 2000 gives 2002.
TEST_F(RouterTest, SetSettingsAppliesSavesAndRedirects) {
  // The folder does not exist yet, so the action has to create it and log that.
  std::string new_root = project_ / "novi";
  TzeHTTPResponse response = Serve(MakeRequest(
      "POST", "/postavke.html",
      "server=+drugi.local+&port=2000&pollinterval=$10&rootpath=" + new_root + "&akcija=Postavi"));
  EXPECT_EQ(response.ResponseNo, 302);
  EXPECT_EQ(response.Location, "/postavke.html");
  EXPECT_EQ(module_->Settings().Server, "drugi.local");
  EXPECT_EQ(module_->Settings().Port, 2000);
  EXPECT_EQ(module_->ZeCHTTPServer->DefaultPort(), 2002);
  EXPECT_EQ(module_->PollInterval(), 16);
  EXPECT_EQ(module_->Settings().Projects.at(0).Path, new_root);
  EXPECT_TRUE(std::filesystem::is_directory(new_root));
  // The file is read back from disk, since the checks above see the settings in memory alone.
  std::string saved = testing::ReadFileBytes(folders_.ConfigBesideProgram());
  EXPECT_NE(saved.find("drugi.local"), std::string::npos);
  EXPECT_NE(saved.find("2000"), std::string::npos);
  EXPECT_NE(saved.find(new_root), std::string::npos);
  // The log tells the story in order.
  std::vector<std::string> texts;
  // Index 0 is the newest entry, so counting down collects the texts from oldest to newest.
  for (int i = module_->EventLog->Count() - 1; i >= 0; --i) {
    texts.push_back(module_->EventLog->Items(i).Text);
  }
  auto at = std::find(texts.begin(), texts.end(), "Dodjela novih postavki");
  // The test has to stop here when the entry is not found, because the next line reads through the
  // iterator.
  ASSERT_NE(at, texts.end());
  EXPECT_EQ(*(at + 1), "Kreiranje direktorija " + new_root);
}

TEST_F(RouterTest, SetSettingsWithEmptyOrInvalidFieldsKeepsValues) {
  // A wrong port is set first. Otherwise 1976 could simply be the value left from the start, and
  // the recomputing would not be shown.
  module_->ZeCHTTPServer->SetDefaultPort(1);
  // "1+2" decodes to "1 2", which is no integer, just as "abc" is none. Such fields and empty ones
  // are passed over, and the action still succeeds with its redirect.
  TzeHTTPResponse response =
      Serve(MakeRequest("POST", "/", "server=&port=abc&pollinterval=1+2&rootpath=&akcija=postavi"));
  EXPECT_EQ(response.Location, "/postavke.html");
  EXPECT_EQ(module_->Settings().Server, "sync.local");
  EXPECT_EQ(module_->Settings().Port, 1974);
  EXPECT_EQ(module_->ZeCHTTPServer->DefaultPort(), 1976);  // recomputed all the same
  EXPECT_EQ(module_->PollInterval(), 60);
  EXPECT_EQ(module_->Settings().Projects.at(0).Path, project_.Path());
  EXPECT_EQ(NewestText(), "Snimanje projekata");  // saved all the same
}

TEST_F(RouterTest, SettingsPortOutsideOneTo65533IsRefusedAndNothingChanges) {
  // The web port is the server's + 2, so 65533 is the highest server port.
  struct Case {
    std::string port;
    int32_t accepted_port;  // 0: refused
  };
  // 65533 + 2 is 65535, the highest TCP port, while 65534 would need 65536. 2147483647 is the
  // largest int32_t, where adding 2 would overflow.
  const Case cases[] = {
      {"1", 1},     {"65533", 65533}, {"0", 0},          {"-2", 0},
      {"65534", 0}, {"70000", 0},     {"2147483647", 0}, {"$FFFFFFFF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // An accepted port from an earlier pass would still be in force, so the starting values are
    // put back for each case.
    EditSettings(*module_, [&](TzeSettings& s) {
      s.Server = "sync.local";
      s.Port = 1974;
    });
    module_->ZeCHTTPServer->SetDefaultPort(1976);
    // The file is read anew in each pass, because an accepted port rewrites it.
    const std::string saved = testing::ReadFileBytes(folders_.ConfigBesideProgram());
    // A good server name goes along with the port. When the port is refused, the server must stay
    // "sync.local" too: the form is taken whole or not at all.
    TzeHTTPResponse response =
        Serve(MakeRequest("POST", "/", "server=novi&port=" + c.port + "&akcija=Postavi"));
    if (c.accepted_port != 0) {
      EXPECT_EQ(response.ResponseNo, 302);
      EXPECT_EQ(module_->Settings().Port, c.accepted_port);
      EXPECT_EQ(module_->ZeCHTTPServer->DefaultPort(), c.accepted_port + 2);
      continue;
    }
    // The message repeats the value as it was typed, so "$FFFFFFFF" appears in that form and not
    // as a number.
    const std::string message = "Neispravan port '" + c.port + "'";
    EXPECT_EQ(response.ResponseNo, 200);
    EXPECT_NE(response.ContentText.find("Akcija Postavi <strong>nije</strong>"), std::string::npos);
    EXPECT_NE(response.ContentText.find("Poruka: " + message), std::string::npos);
    EXPECT_EQ(NewestText(), message);
    EXPECT_EQ(module_->Settings().Server, "sync.local");
    EXPECT_EQ(module_->Settings().Port, 1974);
    EXPECT_EQ(module_->ZeCHTTPServer->DefaultPort(), 1976);
    EXPECT_EQ(testing::ReadFileBytes(folders_.ConfigBesideProgram()), saved);
  }
}

// Without a login only the machine's administrator, known by the owner of
// the connection's socket, changes the settings; with one, the login
// decides. This program runs as ProgramUser(): root here, or the test's user.
TEST_F(RouterTest, WithoutALoginOnlyTheAdministratorOfThisMachineChangesTheSettings) {
  const std::string remote =
      "Bez prijave se postavke mogu mijenjati samo na ovom računalu (adresa %s nije lokalna). "_cp1250
      "Za promjene s drugih računala postavite lozinku: ZelmoraC /PASSWORD IME"_cp1250;
  const std::string me = AccountName(ProgramUser());
  // Run by root, the program has one user to name; otherwise its own user and root are both
  // allowed, and the message says so.
  const std::string allowed =
      ProgramUser() == 0 ? "root" : "korisnik " + me + " (pod kojim program radi) ili root";
  const std::string setter = ProgramUser() == 0 ? "root" : "korisnik " + me;
  // The "%s" stays in this text for Format to fill per case, with either the user who opened the
  // connection or the note that nobody knows.
  const std::string local = "Bez prijave postavke mijenja samo " + allowed +
                            " s ovog računala, a %s. Postavite lozinku: kao "_cp1250 + setter +
                            " pokrenite ZelmoraC /PASSWORD IME";
  // Left empty on purpose: the owner of the socket could not be learned. From a local address this
  // is refused just like a foreign user.
  const std::optional<uint32_t> unknown;
  const uint32_t other = 61234;  // no account
  struct Case {
    const char* peer;
    std::optional<uint32_t> uid;  // as the server learns it
    const char* user;             // set by the gate when a login was needed
    std::string refusal;          // empty: taken
  } cases[] = {
      {"127.0.0.1", 0, "", ""},
      {"127.3.2.1", ProgramUser(), "", ""},
      {"::1", 0, "", ""},
      {"::ffff:127.0.0.1", ProgramUser(), "", ""},
      {"127.0.0.1", other, "", Format(local, {"ovu vezu je otvorio korisnik 61234"})},
      {"127.0.0.7", other, "", Format(local, {"ovu vezu je otvorio korisnik 61234"})},
      {"::1", other, "", Format(local, {"ovu vezu je otvorio korisnik 61234"})},
      {"127.0.0.1", unknown, "", Format(local, {"nije poznato tko je otvorio ovu vezu"})},
      {"127.0.0.1", other, "ana", ""},
      {"192.0.2.1", unknown, "", Format(remote, {"192.0.2.1"})},
      // An owner for a peer elsewhere proves nothing.
      {"192.0.2.1", 0, "", Format(remote, {"192.0.2.1"})},
      {"::ffff:192.0.2.1", unknown, "", Format(remote, {"::ffff:192.0.2.1"})},
      {"2001:db8::1", unknown, "", Format(remote, {"2001:db8::1"})},
      {"", unknown, "", Format(remote, {""})},
      {"192.0.2.1", unknown, "ana", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " uid " + (c.uid ? std::to_string(*c.uid) : "?") + " user " +
                 c.user);
    // A taken case leaves "novi" behind, which would make the next refusal look like a change.
    EditSettings(*module_, [&](TzeSettings& s) { s.Server = "sync.local"; });
    TzeHTTPRequest request = MakeRequest("POST", "/", "server=novi&akcija=Postavi");
    // There is no connection here, so what the server would learn from the socket and the gate is
    // written into the request by hand.
    request.PeerAddress = c.peer;
    request.PeerUid = c.uid;
    request.User = c.user;
    TzeHTTPResponse response = Serve(request);
    if (c.refusal.empty()) {
      EXPECT_EQ(response.Location, "/postavke.html");
      EXPECT_EQ(module_->Settings().Server, "novi");
      continue;
    }
    EXPECT_EQ(response.ResponseNo, 200);
    EXPECT_NE(response.ContentText.find("Akcija Postavi <strong>nije</strong>"), std::string::npos);
    EXPECT_NE(response.ContentText.find("Poruka: " + c.refusal), std::string::npos);
    EXPECT_EQ(NewestText(), c.refusal);
    EXPECT_EQ(module_->Settings().Server, "sync.local");
  }
  // A run may still be asked for from anywhere.
  TzeHTTPRequest run = MakeRequest("POST", "/", "akcija=Sinhroniziraj");
  // The request comes from another machine with no login, which would be refused for the settings.
  run.PeerAddress = "192.0.2.1";
  EXPECT_EQ(Serve(run).Location, "/index.html");
  EXPECT_TRUE(module_->RunRequested);
}

TEST_F(RouterTest, ARefusedValueIsLoggedCutTo200CharactersAndShownWhole) {
  // Leading zeros do not change the number: the value is 70000, but 305 characters long. The log
  // keeps the first 200, all of them zeros, and ends with an ellipsis inside the quotes.
  const std::string long_port = std::string(300, '0') + "70000";  // out of range
  const std::string long_root = "/etc/" + std::string(4100, 'a');
  struct Case {
    std::string form;
    std::string message;
    std::string logged;
  } cases[] = {
      {"port=" + long_port, "Neispravan port '" + long_port + "'",
       "Neispravan port '" + long_port.substr(0, 200) + "…'"_cp1250},
      {"rootpath=" + long_root, "Nedozvoljena putanja '" + long_root + "'",
       "Nedozvoljena putanja '" + long_root.substr(0, 200) + "…'"_cp1250},
      // A short value stays whole.
      {"port=0", "Neispravan port '0'", "Neispravan port '0'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.substr(0, 20));
    TzeHTTPResponse response = Serve(MakeRequest("POST", "/", c.form + "&akcija=Postavi"));
    // The closing tag directly after the message proves that the page shows the value to its end.
    EXPECT_NE(response.ContentText.find("Poruka: " + c.message + "</p>"), std::string::npos);
    EXPECT_EQ(NewestText(), c.logged);
  }
}

TEST_F(RouterTest, ExistingRootFolderIsTakenWithoutCreatingOrGranting) {
  std::string existing = project_ / "postoji";
  std::filesystem::create_directory(existing);
  // The count is taken before the request, so that the entries it adds can be told from older
  // ones.
  int count = module_->EventLog->Count();
  Serve(MakeRequest("POST", "/", "rootpath=" + existing + "&akcija=Postavi"));
  EXPECT_EQ(module_->Settings().Projects.at(0).Path, existing);
  // New entries stand at the front, so indexes below the difference of the counts are those this
  // request wrote. None may mention a folder being created.
  for (int i = 0; i < module_->EventLog->Count() - count; ++i) {
    EXPECT_EQ(module_->EventLog->Items(i).Text.find("direktorija"), std::string::npos);
  }
}

// The root path belongs to the first project. With no project there is nothing to set, so the
// folder must not be created and no project may appear.
TEST_F(RouterTest, EmptyProjectListIgnoresRootPath) {
  EditSettings(*module_, [&](TzeSettings& s) { s.Projects.clear(); });
  std::string path = project_ / "ignoriran";
  Serve(MakeRequest("POST", "/", "rootpath=" + path + "&akcija=Postavi"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(static_cast<int>(module_->Settings().Projects.size()), 0);
}

TEST_F(RouterTest, SaveFailureShowsTheFailedActionPageWithSettingsKept) {
  // A folder where the configuration file should be: it cannot be written.
  std::filesystem::remove(folders_.ConfigBesideProgram());
  std::filesystem::create_directories(folders_.ConfigAtCommonLocation());
  TzeHTTPResponse response = Serve(MakeRequest("POST", "/", "server=novi&akcija=Postavi"));
  EXPECT_EQ(response.ResponseNo, 200);
  EXPECT_NE(response.ContentText.find("Akcija Postavi <strong>nije</strong>"), std::string::npos);
  // The error text is compared in its escaped form, as it may hold characters that the page has to
  // escape.
  EXPECT_NE(response.ContentText.find("Poruka: " + HtmlEscape(NewestText())), std::string::npos);
  // Unlike a refused value, a failed save does not undo the change: the new server name stays in
  // memory.
  EXPECT_EQ(module_->Settings().Server, "novi");
}

TEST_F(RouterTest, CrossSitePostsAreRefusedAndChangeNothing) {
  struct Case {
    const char* header;
    const char* value;
    bool accepted;
  } cases[] = {
      {"Origin", "http://evil.example", false},
      {"Origin", "http://127.0.0.1:1976", true},
      {"Origin", "http://127.0.0.1:8080", false},
      {"Origin", "null", false},
      {"Referer", "http://evil.example/page", false},
      {"Referer", "http://127.0.0.1:1976/postavke.html", true},
      {"X-None", "", true},  // neither header: a script or curl
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + ": " + c.value);
    // Cleared for each case, since an accepted one leaves it set.
    module_->RunRequested = false;
    int count = module_->EventLog->Count();
    TzeHTTPResponse response = Serve(MakeRequest(
        "POST", "/", "akcija=Sinhroniziraj", {{"Host", "127.0.0.1:1976"}, {c.header, c.value}}));
    EXPECT_EQ(response.ResponseNo, c.accepted ? 302 : 403);
    EXPECT_EQ(module_->RunRequested.load(), c.accepted);
    // A refused request leaves no trace in the log either; an accepted one adds its entry, so the
    // count is compared for refusals alone.
    if (!c.accepted) {
      EXPECT_EQ(module_->EventLog->Count(), count);
    }
  }
  // Origin decides over Referer; default ports are implied.
  TzeHTTPRequest both = MakeRequest("POST", "/", "akcija=Sinhroniziraj",
                                    {{"Host", "localhost"},
                                     {"Origin", "http://LOCALHOST:80"},
                                     {"Referer", "http://evil.example/"}});
  // "LOCALHOST:80" equals the Host "localhost", because case is ignored and http implies port 80.
  // The foreign Referer would fail by itself, but is not asked when Origin is there.
  EXPECT_TRUE(IsSameOriginRequest(both));
}

}  // namespace
}  // namespace zelmora
