// The web administration of a real module over real loopback sockets: the
// bytes on the wire for pages, pictures, redirects and errors, the headers
// that keep every answer out of other sites' frames, and many readers of
// the event log page while entries are being added.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "core/testing/web_module_fixture.h"
#include "platform/cp1250_literal.h"
#include "testsupport/raw_http_client.h"
#include "testsupport/thread_state.h"
#include "web/resources.h"
#include "web/web_users.h"

namespace zelmora {
namespace {

using testing::kClosingHeaders;
using testing::ParseAnswer;
using testing::RawExchange;
using testing::RawExchangeWhenServed;

// Get returns head and body exactly as received. Tests that compare bytes use that text directly,
// the others pass it through ParseAnswer.
class WebHttpTest : public testing::WebModuleTest {
 protected:
  void SetUp() override {
    WebModuleTest::SetUp();
    StartListening();
  }
  // From 127.0.0.1, or from another loopback address (one per client, so
  // that many clients at once stay within an address's share of places).
  std::string Get(const std::string& target, const std::string& from = "127.0.0.1") {
    return RawExchange("127.0.0.1", port_, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                       from);
  }
};

TEST_F(WebHttpTest, PicturesAndStyleSheetAreSentByteForByte) {
  // The style sheet is asked for with a query, which must not hinder finding the resource.
  struct Case {
    const char* target;
    const char* resource;
    const char* type;
  } cases[] = {{"/zelmoraproject.jpg", "zelmoraproject_jpg", "image/jpeg"},
               {"/zelmoraproject_footer.jpg", "zelmoraproject_footer_jpg", "image/jpeg"},
               {"/style.css?x=1", "style_css", "text/css"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string_view bytes = GetResourceBytes(c.resource, TResourceType::RCData);
    // The whole answer is compared, so the order of the headers is fixed too. The body is built
    // with its length from the view, which keeps zero bytes inside the pictures.
    EXPECT_EQ(Get(c.target),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: " + std::string(c.type) +
                  "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n" + kClosingHeaders +
                  std::string(bytes));
  }
}

TEST_F(WebHttpTest, PagesAreHtmlWithoutCharset) {
  auto answer = ParseAnswer(Get("/"));
  EXPECT_EQ(answer.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.Header("Content-Type"), "text/html");
  EXPECT_EQ(answer.Header("Connection"), "close");
  // The length must be that of the body in bytes, which differs from the number of characters once
  // a page has non-ASCII letters.
  EXPECT_EQ(answer.Header("Content-Length"), std::to_string(answer.Body.size()));
  EXPECT_NE(answer.Body.find("<p class=\"white\">sync.local</p>"), std::string::npos);
}

TEST_F(WebHttpTest, PostsRedirectAndOtherMethodsGetAnEmptyOk) {
  std::string body = "akcija=Sinhroniziraj";
  // The redirect has no body and no Content-Length; closing the connection marks its end.
  EXPECT_EQ(RawExchange(port_,
                        "POST /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body),
            "HTTP/1.1 302 Moved Temporarily\r\nConnection: close\r\nContent-Type: text/html\r\n"
            "Location: /index.html\r\n" +
                std::string(kClosingHeaders));
  EXPECT_TRUE(module_->RunRequested);
  // A standard method and an invented one are treated alike. The two bytes of body are accepted
  // and leave no trace in the answer.
  for (const char* method : {"PUT", "BREW"}) {
    EXPECT_EQ(
        RawExchange(port_, std::string(method) + " /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                 "Content-Length: 2\r\n\r\nab"),
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\n" +
            std::string(kClosingHeaders));
  }
}

TEST_F(WebHttpTest, EveryAnswerForbidsFraming) {
  // Stops before Content-Length, because the forms differ: akcija=Postavi&port=0 has 21 bytes,
  // akcija=Sinhroniziraj has 20.
  const std::string post_head =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  // The order of the rows matters. The last two leave a users file behind, and a row after them
  // would get 401 or 503 instead of its own status. The HTTP/1.0 rows may go without a Host line.
  struct Case {
    const char* what;
    std::function<void()> before;
    std::string request;
    const char* status;
  } cases[] = {
      {"status page", nullptr, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200 OK"},
      {"settings page", nullptr, "GET /postavke.html HTTP/1.0\r\n\r\n", "200 OK"},
      {"event log", nullptr, "GET /eventlog.html HTTP/1.0\r\n\r\n", "200 OK"},
      {"style sheet", nullptr, "GET /style.css HTTP/1.0\r\n\r\n", "200 OK"},
      {"picture", nullptr, "HEAD /zelmoraproject.jpg HTTP/1.0\r\n\r\n", "200 OK"},
      {"failed action", nullptr, post_head + "Content-Length: 21\r\n\r\nakcija=Postavi&port=0",
       "200 OK"},
      {"other method", nullptr, "PUT / HTTP/1.0\r\n\r\n", "200 OK"},
      {"redirect", nullptr, post_head + "Content-Length: 20\r\n\r\nakcija=Sinhroniziraj",
       "302 Moved Temporarily"},
      {"bad filter", nullptr, "GET /eventlog.html?filter=a%28b HTTP/1.0\r\n\r\n",
       "500 Internal Server Error"},
      {"bad request", nullptr, "GET / HTTP/1.1\r\nHost h\r\n\r\n", "400 Bad Request"},
      {"foreign host", nullptr, "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", "403 Forbidden"},
      {"login needed", [&] { SetWebUser(folders_.Program() / kWebUsersFileName, "ana", "$y$x"); },
       "GET / HTTP/1.0\r\n\r\n", "401 Unauthorized"},
      {"locked",
       [&] {
         // The row before left a users file here, and create_symlink throws if the path exists.
         std::filesystem::remove(folders_.Program() / kWebUsersFileName);
         std::filesystem::create_symlink("/dev/zero", folders_.Program() / kWebUsersFileName);
       },
       "GET / HTTP/1.0\r\n\r\n", "503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A row with nullptr holds an empty function; calling it would throw, so it is tested first.
    if (c.before) c.before();
    auto answer = ParseAnswer(RawExchange(port_, c.request));
    EXPECT_EQ(answer.StatusLine, std::string("HTTP/1.1 ") + c.status);
    EXPECT_EQ(answer.Header("X-Frame-Options"), "DENY");
    EXPECT_EQ(answer.Header("Content-Security-Policy"), "frame-ancestors 'none'");
  }
}

TEST_F(WebHttpTest, CrossSitePostIsForbidden) {
  auto answer = ParseAnswer(RawExchange(
      port_,
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
          "\r\nOrigin: http://evil.example\r\nContent-Type: application/x-www-form-urlencoded"
          "\r\nContent-Length: 20\r\n\r\nakcija=Sinhroniziraj"));
  EXPECT_EQ(answer.StatusLine, "HTTP/1.1 403 Forbidden");
  EXPECT_FALSE(module_->RunRequested);
}

TEST_F(WebHttpTest, InvalidFilterIsA500WithTheMessage) {
  module_->EventLog->Add("x");
  std::string raw = Get("/eventlog.html?filter=a%28b");
  auto answer = ParseAnswer(raw);
  EXPECT_EQ(answer.StatusLine, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(answer.Header("Content-Type"), "text/html");
  // The filter decodes to a(b, three characters long, so position 3 is its end, where the
  // parenthesis is still open.
  EXPECT_EQ(answer.Body, "Neispravan izraz na poziciji 3: missing closing parenthesis");
}

TEST_F(WebHttpTest, SlowFilterIsCutOffWhileTheLogAndOtherPagesGoOn) {
  for (int i = 0; i < 100000; ++i) {
    module_->EventLog->Add("Sinkronizacija projekta Projekt završena, "_cp1250 + std::to_string(i) +
                           " izmjena");
  }
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> answered{false};
  std::string raw;
  Clock::duration took{};
  std::thread slow([&] {
    Clock::time_point start = Clock::now();
    raw = Get("/eventlog.html?filter=%28%3F%3A.%7B0%2C50%7D%29%7B3%7Dz%24");  // (?:.{0,50}){3}z$
    took = Clock::now() - start;
    answered = true;
  });
  // Into the filter's work (its step budget alone lasts several hundred
  // milliseconds on a fast machine; nothing else here works that long): the
  // log still takes entries and the status page, which shows the newest
  // one, is served.
  EXPECT_TRUE(testing::WaitUntilAnotherThreadHasWorked(std::chrono::milliseconds(50)));
  module_->EventLog->Add("usput");
  auto status = ParseAnswer(Get("/"));
  EXPECT_FALSE(answered);
  slow.join();
  EXPECT_EQ(status.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_NE(status.Body.find("  - usput</p>"), std::string::npos);
  auto answer = ParseAnswer(raw);
  EXPECT_EQ(answer.StatusLine, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(answer.Body, "Izraz je presložen za pretraživanje"_cp1250);
  EXPECT_LT(took, std::chrono::seconds(10));  // the budget is 2 s; generous for slow builds
}

TEST_F(WebHttpTest, SecondRequestOnOneConnectionIsNotRead) {
  int before = module_->EventLog->Count();
  std::string raw = RawExchange(port_,
                                "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20\r\n\r\n"
                                "akcija=Sinhroniziraj");
  EXPECT_EQ(ParseAnswer(raw).StatusLine, "HTTP/1.1 200 OK");
  // The search starts at 1 to pass over the status line at position 0; a hit would be a second
  // answer.
  EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos);
  EXPECT_FALSE(module_->RunRequested);
  // The unread rest is dropped without an entry in the log.
  EXPECT_EQ(module_->EventLog->Count(), before);
}

TEST_F(WebHttpTest, ManyReadersWhileEntriesAreAdded) {
  for (int i = 0; i < 40; ++i) module_->EventLog->Add("zapis " + std::to_string(i));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 40; !stop; ++i) module_->EventLog->Add("zapis " + std::to_string(i));
  });
  std::atomic<int> good{0}, bad{0};
  std::vector<std::thread> readers;
  const std::regex row(
      R"(<p class="white">(\d+)</p></td>\r\n    <td bgcolor="#FD5200"><p class="white">[^<]*</p></td>\r\n    <td bgcolor="#FD5200"><p class="white">zapis (\d+)</p>)");
  for (int r = 0; r < 12; ++r) {
    readers.emplace_back([&, r] {
      const std::string from = "127.0.2." + std::to_string(r + 1);
      for (int i = 0; i < 15; ++i) {
        auto answer = ParseAnswer(RawExchangeWhenServed(
            "127.0.0.1", port_,
            "GET /eventlog.html?page=2&filter=zapis HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", from));
        // A stable snapshot: rows 21..40, each entry one older than the last.
        std::vector<std::pair<int, int>> rows;
        for (std::sregex_iterator it(answer.Body.begin(), answer.Body.end(), row), end; it != end;
             ++it) {
          rows.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
        }
        bool ok = answer.StatusLine == "HTTP/1.1 200 OK" &&
                  answer.Header("Content-Length") == std::to_string(answer.Body.size()) &&
                  rows.size() == 20 && rows.front().first == 21;
        for (size_t k = 1; ok && k < rows.size(); ++k) {
          ok = rows[k].first == rows[k - 1].first + 1 && rows[k].second == rows[k - 1].second - 1;
        }
        ++(ok ? good : bad);
      }
    });
  }
  for (auto& t : readers) t.join();
  stop = true;
  writer.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(good, 12 * 15);
}

TEST_F(WebHttpTest, DestroyingTheModuleWhileClientsHangEndsCleanly) {
  std::vector<std::unique_ptr<testing::RawConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<testing::RawConnection>(port_));
    // The blank line that ends the head is missing, so the server is still waiting for the rest of
    // each request.
    idle.back()->Send("GET /eventlog.html HTTP/1.1\r\n");
  }
  // Has to return although four connections are open and will send nothing more.
  module_.reset();  // stops the server before the log goes
  // The clients see their connection end without a single byte, not a partial answer.
  for (auto& c : idle) EXPECT_EQ(c->ReadAll(), "");
}

}  // namespace
}  // namespace zelmora
