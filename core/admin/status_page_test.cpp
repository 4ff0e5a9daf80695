// The status page, /metrics and /status.json after real runs against the
// reference server: the page gains rows only for a failed run or more than
// one project, and is byte for byte the template's page otherwise.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/admin/status_report.h"
#include "core/admin/template_filler.h"
#include "core/testing/web_module_fixture.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/locale_formats.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "tasks/file_commands.h"
#include "testsupport/raw_http_client.h"
#include "testsupport/sync_server_process.h"
#include "web/resources.h"

namespace zelmora {
namespace {

using testing::MakeRequest;
using testing::SyncServerProcess;
using testing::TempFolder;

class StatusPageTest : public testing::WebModuleTest {
 protected:
  static void SetUpTestSuite() { RegisterFileCommands(); }
  void SetUp() override {
    WebModuleTest::SetUp();
    ::mkdir((server_root_ / "alfa").c_str(), 0755);
    testing::WriteFileBytes(server_root_ / "alfa/a.txt", "abc");
  }
  std::string Page() { return Serve(MakeRequest("GET", "/index.html")).ContentText; }
  // The page as the template alone makes it at this moment.
  std::string PlainPage() {
    return FillTemplate(*module_, GetResourceText("index"), MakeRequest("GET", "/index.html"));
  }
  TzeProjectRunRecord Record(const std::string& name) { return module_->RunHistory.Project(name); }

  TempFolder server_root_;
  TempFolder second_;
  TempFolder third_;
};

TEST_F(StatusPageTest, RowsForAFailedRunAndEveryProjectOnlyInThoseStates) {
  SyncServerProcess server(server_root_.Path());
  EditSettings(*module_, [&](TzeSettings& s) {
    s.Server = "127.0.0.1";
    s.Port = server.Port();
  });
  EXPECT_EQ(Page(), PlainPage());  // no run yet

  module_->Synchronize();
  ASSERT_EQ(NewestText(), "Sinkronizacija projekta alfa završena, 1 izmjena"_cp1250);
  EXPECT_EQ(Page(), PlainPage());  // one project, a good run

  // Two more projects the server does not know, with names that need
  // escaping: the second fails the run, the third is never reached.
  const std::string odd = "b<&\"";
  EditSettings(*module_, [&](TzeSettings& s) {
    s.Projects.push_back({odd, second_.Path()});
    s.Projects.push_back({"Mapa šđ"_cp1250, third_.Path()});
  });
  module_->Synchronize();
  const std::string error = "Unknown project b<&\"\r\n";
  ASSERT_EQ(NewestText(), error);
  // The rows show the error as the system log has it: one line, with where.
  const std::string located = "Unknown project b&lt;&amp;&quot; (projekt b&lt;&amp;&quot;)";
  const TzeProjectRunRecord alfa = Record("alfa");
  const std::string alfa_text = "Zadnja sinhronizacija: " + DateTimeToDisplay(alfa.LastSuccess) +
                                "; zadnji pokušaj uspio ("_cp1250 + MeasureText(alfa.Last) + ")";
  const std::string failed_text =
      "Zadnja sinhronizacija: (nije definirano); zadnji pokušaj nije "_cp1250
      "uspio: " +
      located + " (" + MeasureText(Record(odd).Last) + ")";
  const std::string unreached_text =
      "Zadnja sinhronizacija: (nije definirano); zadnji pokušaj "_cp1250
      "nije uspio: " +
      located + " (" + MeasureText(Record("Mapa šđ"_cp1250).Last) + ")";
  auto row = [](const std::string& label, const std::string& colour, const std::string& value) {
    return "<tr>\r\n    <td><p>" + label + "</p></td>\r\n    <td bgcolor=\"" + colour +
           "\"><p class=\"white\">" + value + "</p></td>\r\n  </tr>\r\n  ";
  };
  const std::string rows =
      row("Zadnja greška"_cp1250, "#CC0000", located) + row("Projekt alfa", "#FD5200", alfa_text) +
      row("Projekt b&lt;&amp;&quot;", "#CC0000", failed_text) +
      row("Projekt Mapa šđ"_cp1250, "#CC0000", unreached_text) +
      row("Zadnji prolaz", "#FD5200", MeasureText(module_->RunHistory.Read().NewestRun.Measure));
  std::string expected = PlainPage();
  expected.insert(expected.rfind("<tr>", expected.find("<a href=\"eventlog.html\">")), rows);
  EXPECT_EQ(Page(), expected);

  // The same values for monitoring, each text escaped its own way (and in
  // UTF-8 there).
  const std::string metrics = Serve(MakeRequest("GET", "/metrics")).ContentText;
  for (const std::string line : {
           "zelmora_last_attempt_success{project=\"alfa\"} 1\n",
           "zelmora_last_attempt_success{project=\"b<&\\\"\"} 0\n",
           "zelmora_last_run_files{project=\"alfa\"} 0\n",
           "zelmora_runs_total{outcome=\"success\"} 1\n",
           "zelmora_runs_total{outcome=\"failure\"} 1\n",
           "zelmora_run_in_progress 0\n",
       }) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
  }
  EXPECT_NE(metrics.find("zelmora_last_success_timestamp_seconds{project=\"alfa\"} 1"),
            std::string::npos)
      << metrics;
  // A project never synchronised has no last success: left out, never 0.
  EXPECT_EQ(metrics.find("zelmora_last_success_timestamp_seconds{project=\"b<&"), std::string::npos)
      << metrics;
  EXPECT_EQ(metrics.find("zelmora_last_success_timestamp_seconds{project=\"Mapa"),
            std::string::npos)
      << metrics;
  const std::string json = Serve(MakeRequest("GET", "/status.json")).ContentText;
  for (const std::string piece : {
           "{\"project\":\"b\\u003c\\u0026\\\"\",",
           "\"last_message\":\"Unknown project b\\u003c\\u0026\\\" (projekt "
           "b\\u003c\\u0026\\\")\"}",
           "{\"project\":\"Mapa \xc5\xa1\xc4\x91\",",
           "\"runs_total\":{\"success\":1,\"failure\":1}",
       }) {
    EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
  }

  // Back to one project and a good run: the page as it always is, and the
  // records of the projects gone are dropped.
  EditSettings(*module_, [&](TzeSettings& s) { s.Projects = {{"alfa", project_.Path()}}; });
  module_->Synchronize();
  EXPECT_EQ(Page(), PlainPage());
  EXPECT_EQ(module_->RunHistory.Read().Projects.size(), 1u);
  EXPECT_EQ(Record(odd).LastAttempt, 0);
}

// The text in the cell of the row `label` of a page as served (empty when
// the page has no such row).
std::string RowValue(const std::string& page, const std::string& label) {
  const size_t row = page.find("<td><p>" + label + "</p></td>");
  if (row == std::string::npos) return {};
  const size_t value = page.find("<p class=\"white\">", row);
  const size_t begin = value + std::string("<p class=\"white\">").size();
  return page.substr(begin, page.find("</p>", begin) - begin);
}

// Each kind of failure over the real server: the status page's rows and
// status.json say why, on one line, as the system log does; the event log's
// own entry stays as the run wrote it.
TEST_F(StatusPageTest, EveryKindOfFailureSaysWhyOnOneLineOverHttp) {
  StartListening();
  auto get = [this](const std::string& target) {
    return testing::ParseAnswer(
               testing::RawExchange("127.0.0.1", port_,
                                    "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
        .Body;
  };
  // A port bound but never listening refuses every connection.
  UniqueFd refusing(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(refusing.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(refusing.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  const int refusing_port = ntohs(address.sin_port);
  SyncServerProcess server(server_root_.Path());

  struct Case {
    const char* label;
    std::string server;
    int port;
    bool unknown_project;
    std::string error;  // the event log's entry
    std::string shown;  // the rows' and status.json's text
  };
  const Case cases[] = {
      {"no server address", "", 1974, false, "",
       "Adresa sinkronizacijskog servera nije postavljena (" + folders_.ConfigBesideProgram() +
           ")"},
      {"refused connection", "127.0.0.1", refusing_port, false,
       "Socket Error # 111\r\n" + SystemErrorText(ECONNREFUSED),
       "Socket Error # 111 " + SystemErrorText(ECONNREFUSED) +
           Format(" (127.0.0.1:%d)", {refusing_port})},
      {"a project the server lacks", "127.0.0.1", server.Port(), true, "Unknown project nema\r\n",
       "Unknown project nema (projekt nema)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EditSettings(*module_, [&](TzeSettings& s) {
      s.Server = c.server;
      s.Port = c.port;
      s.Projects = {{"alfa", project_.Path()}};
      if (c.unknown_project) s.Projects.push_back({"nema", second_.Path()});
    });
    module_->Synchronize();
    EXPECT_EQ(NewestText(), c.error);

    const std::string page = get("/index.html");
    EXPECT_EQ(RowValue(page, "Zadnja greška"_cp1250), c.shown);
    if (c.unknown_project) {
      EXPECT_NE(RowValue(page, "Projekt nema").find("nije uspio: " + c.shown + " (trajanje"),
                std::string::npos);
      EXPECT_NE(RowValue(page, "Projekt alfa").find("zadnji pokušaj uspio"_cp1250),
                std::string::npos);
    }
    const std::string json = get("/status.json");
    EXPECT_NE(json.find("\"message\":\"" + c.shown + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"last_message\":\"" + c.shown + "\""), std::string::npos) << json;
    EXPECT_EQ(json.find("\\u000d"), std::string::npos) << json;
    EXPECT_EQ(json.find("\\u000a"), std::string::npos) << json;
  }
}

}  // namespace
}  // namespace zelmora
