// A real run held in the middle by a server that keeps back a reply, seen
// through its progress record, the status page and the system log.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/admin/template_filler.h"
#include "core/default_module.h"
#include "core/service.h"
#include "core/testing/module_fixture.h"
#include "eventlog/event_log.h"
#include "exchange/run_progress.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "tasks/file_commands.h"
#include "testsupport/scripted_sync_server.h"
#include "testsupport/temp_folder.h"
#include "web/http_types.h"
#include "web/resources.h"

namespace zelmora {
namespace {

using namespace std::chrono_literals;

// The service host's system log, kept with its levels.
class LogKeepingService : public TzeService {
 public:
  bool Terminated() override { return false; }
  void Sleep(int) override {}
  void HandlePendingWork() override {}
  void LogMessage(const std::string& message, int event_type, int, int) override {
    entries.emplace_back(event_type, message);
  }
  std::vector<std::pair<int, std::string>> entries;
};

class HeldRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterFileCommands(); }

  void StartModule(uint16_t port) {
    testing::WriteFileBytes(
        config_.ConfigAtCommonLocation(),
        "<xml><serversettings><serveradress>127.0.0.1</serveradress><defaultport>" +
            std::to_string(port) +
            "</defaultport></serversettings><projects>"
            "<project><name>demo</name><path>" +
            root_.Path() +
            "/demo</path></project>"
            "</projects></xml>");
    module_ = std::make_unique<TdmDefaultZelmoraC>(&service_);
  }

  std::string StatusPage() {
    TzeHTTPRequest request;
    request.Method = "GET";
    request.Document = "/index.html";
    TzeHTTPResponse response;
    module_->ZeCHTTPServerCommandGet(request, response);
    return response.ContentText;
  }

  testing::ConfigFolders config_;
  testing::RecordingApplication application_;
  testing::TempFolder root_;
  LogKeepingService service_;
  std::unique_ptr<TdmDefaultZelmoraC> module_;
};

TEST_F(HeldRunTest, RecordPageAndSystemLogDuringAndAfterARun) {
  std::string list = "<xml>";
  for (int i = 1; i <= 4; ++i) {
    // With the time, which the record's current path leaves out.
    list += "<task>insert_file<param>\\f" + std::to_string(i) +
            ".txt,\"2009-01-02 3-04-06\"</param></task>";
  }
  list += "</xml>";
  testing::ScriptedSyncServer server(list, "0123456789");
  server.HoldGetFile(3);
  StartModule(server.Port());
  const std::string page_before = StatusPage();

  std::thread run([&] { module_->Synchronize(); });
  struct Releaser {
    testing::ScriptedSyncServer& server;
    std::thread& run;
    ~Releaser() {
      server.Release();
      if (run.joinable()) run.join();
    }
  } releaser{server, run};
  ASSERT_TRUE(server.WaitUntilHeld());
  // Fetches go ahead of the tasks: wait for the two answered files to be done.
  for (int i = 0; i < 1000 && module_->Progress.Read().TasksDone < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  const TzeRunProgressSnapshot held = module_->Progress.Read();
  EXPECT_EQ(held.Phase, TzeRunPhase::Transferring);
  EXPECT_EQ(held.Project, "demo");
  EXPECT_EQ(held.ProjectCount, 1);
  EXPECT_EQ(held.TasksDone, 2);
  EXPECT_EQ(held.TasksTotal, 4);
  EXPECT_EQ(held.CurrentFile, "\\f3.txt");
  EXPECT_GE(held.Bytes, 20u);  // two files' contents (and the task list)
  const std::string line = module_->Progress.Line();
  EXPECT_EQ(line.rfind("Sinkronizacija projekta demo: 2 od 4 izmjene, ", 0), 0u) << line;

  // During the run: one more row and a refresh, and nothing else changed.
  const std::string during = StatusPage();
  const std::string cell =
      "<td><p>U tijeku</p></td>\r\n    <td bgcolor=\"#FD5200\"><p class=\"white\">";
  const size_t value_at = during.find(cell);
  ASSERT_NE(value_at, std::string::npos) << during;
  const size_t value_start = value_at + cell.size();
  // The page's own reading of the line, which may have gained a rate since.
  const std::string shown =
      during.substr(value_start, during.find("</p>", value_start) - value_start);
  EXPECT_EQ(shown.rfind("Sinkronizacija projekta demo: 2 od 4 izmjene, ", 0), 0u) << shown;
  const std::string row = "<tr>\r\n    " + cell + shown + "</p></td>\r\n  </tr>\r\n  ";
  const std::string refresh = "<meta http-equiv=\"refresh\" content=\"3\">\r\n";
  // The page the template alone gives at this moment, plus the two additions.
  std::string expected = FillTemplate(*module_, GetResourceText("index"), TzeHTTPRequest{});
  EXPECT_NE(expected, page_before);  // the run has logged its start
  expected.insert(expected.find("</head>"), refresh);
  expected.insert(expected.rfind("<tr>", expected.find("<a href=\"eventlog.html\">")), row);
  EXPECT_EQ(during, expected);

  server.Release();
  run.join();
  EXPECT_FALSE(module_->Progress.Active());
  // After the run: the page as it always is.
  std::string after_expected = FillTemplate(*module_, GetResourceText("index"), TzeHTTPRequest{});
  EXPECT_EQ(StatusPage(), after_expected);
  EXPECT_EQ(StatusPage().find("U tijeku"), std::string::npos);
  EXPECT_EQ(StatusPage().find("refresh"), std::string::npos);

  // The event log keeps its message; the system log has the details.
  EXPECT_EQ(module_->EventLog->Items(0).Text,
            "Sinkronizacija projekta demo završena, 4 izmjena"_cp1250);
  ASSERT_EQ(service_.entries.size(), 1u);
  EXPECT_EQ(service_.entries[0].first, EVENTLOG_INFORMATION_TYPE);
  const std::string& info = service_.entries[0].second;
  EXPECT_EQ(info.rfind("Sinkronizacija projekta demo završena, 4 izmjena (trajanje "_cp1250, 0), 0u)
      << info;
  EXPECT_NE(info.find(" s, 4 datoteke, "), std::string::npos) << info;
  module_.reset();
}

TEST_F(HeldRunTest, FailuresSayWhereInTheSystemLogOnly) {
  struct Case {
    const char* list;
    std::string host;
    const char* event;       // the event log's text
    std::string system_log;  // the system log's text
  };
  const std::string config = Utf8ToCp1250Lossy(config_.ConfigAtCommonLocation());
  const Case cases[] = {
      {"", "", "", "Adresa sinkronizacijskog servera nije postavljena (" + config + ")"},
      {"<xml><task>nema_takve<param>\\x.txt</param></task></xml>", "127.0.0.1", nullptr,
       " (projekt demo, zadatak \\x.txt)"},
      // A path with a line break stays on one line, in the message and the place.
      {"<xml><task>insert_file<param>\"\\a\nb\"</param></task></xml>", "127.0.0.1",
       "Nedozvoljena putanja '\\a?b'",
       "Nedozvoljena putanja '\\a?b' (projekt demo, zadatak \\a?b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system_log);
    testing::ScriptedSyncServer server(c.list, "");
    StartModule(server.Port());
    EditSettings(*module_, [&](TzeSettings& s) { s.Server = c.host; });
    service_.entries.clear();
    module_->Synchronize();
    ASSERT_EQ(service_.entries.size(), 1u);
    EXPECT_EQ(service_.entries[0].first, EVENTLOG_ERROR_TYPE);
    const std::string event = module_->EventLog->Items(0).Text;
    if (c.event) {
      EXPECT_EQ(event, c.event);
      EXPECT_EQ(service_.entries[0].second, c.system_log);
    } else {
      EXPECT_FALSE(event.empty());
      EXPECT_EQ(service_.entries[0].second, event + c.system_log);
    }
    module_.reset();
  }
}

// The start's report and a reload's system log line name the file, the line
// and column and the byte of the file where the parser found the fault,
// counted in the file as it is on disk (a byte order mark, lone line ends,
// UTF-8 letters: a byte each, and a column each); the event log keeps the
// bare messages.
TEST_F(HeldRunTest, AConfigurationFileThatDoesNotLoadIsNamedToTheServiceWithItsByte) {
  const std::string path = config_.ConfigAtCommonLocation();
  const struct {
    std::string bytes;
    const char* error;
    const char* line_and_column;
    int byte;
  } cases[] = {
      {"<xml><a></b></xml>", "Tag a završava na tag /b"_cp1250, "redak 1, stupac 12", 11},
      {"\xEF\xBB\xBF<xml>\n<projects>\n<a>\xC4\x8D\xC4\x87\xC5\xBE</b>\n</xml>\n",
       "Tag a završava na tag /b"_cp1250, "redak 3, stupac 10", 32},
      {"<xml>\r<a>x\r\r</b>", "Tag a završava na tag /b"_cp1250, "redak 4, stupac 4", 15},
      {"<xml>\r\n<a<b>", "Početak taga u tagu"_cp1250, "redak 2, stupac 3", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    testing::WriteFileBytes(path, c.bytes);
    application_.reports.clear();
    module_ = std::make_unique<TdmDefaultZelmoraC>(&service_);
    const std::string error = module_->EventLog->Items(0).Text;
    EXPECT_EQ(error, c.error);
    const std::string where =
        Utf8ToCp1250Lossy(path) + ", " + c.line_and_column + ", bajt " + std::to_string(c.byte);
    const std::string place = " (" + where + ")";
    // At the start the place leads: "<path>, redak L, stupac C, bajt N: <message>".
    ASSERT_EQ(application_.reports.size(), 1u);
    EXPECT_EQ(application_.reports[0], where + ": " + error);

    service_.entries.clear();
    module_->ReloadSettings();
    EXPECT_EQ(module_->EventLog->Items(0).Text, "Postavke nisu ponovno učitane: "_cp1250 + error);
    ASSERT_EQ(service_.entries.size(), 1u);
    EXPECT_EQ(service_.entries[0].second, "Postavke nisu ponovno učitane: "_cp1250 + error + place);
    module_.reset();
  }
  // A file that is not to be read at all: its message names it, once.
  testing::WriteFileBytes(path, "<xml></xml>");
  module_ = std::make_unique<TdmDefaultZelmoraC>(&service_);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  service_.entries.clear();
  module_->ReloadSettings();
  ASSERT_EQ(service_.entries.size(), 1u);
  EXPECT_EQ(service_.entries[0].second, "Postavke nisu ponovno učitane: Datoteka "_cp1250 +
                                            Utf8ToCp1250Lossy(path) +
                                            " se ne koristi jer nije obična datoteka"_cp1250);
  module_.reset();
}

}  // namespace
}  // namespace zelmora
