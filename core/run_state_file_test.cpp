// The run times kept across a restart: the file's text with names of any
// byte and lines that do not read, and two modules one after the other on
// one state folder, the second started while the server is gone.
#include "core/run_state_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/admin/status_report.h"
#include "core/default_module.h"
#include "core/service.h"
#include "core/testing/module_fixture.h"
#include "platform/cp1250_literal.h"
#include "tasks/file_commands.h"
#include "testsupport/scripted_sync_server.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

TzeProjectRunRecord Kept(std::string name, double attempt, double success, double change) {
  TzeProjectRunRecord record;
  record.Project = std::move(name);
  record.LastAttemptUnix = attempt;
  record.LastSuccessUnix = success;
  record.LastChangeUnix = change;
  return record;
}

TEST(RunStateFileTest, TimesOfEveryNameComeBackAndLinesThatDoNotReadAreSkipped) {
  const std::vector<TzeProjectRunRecord> projects = {
      Kept("škola"_cp1250, 1767225600.125, 1767225600.125, 1767000000),
      Kept("two words\r\nand a line", 1767225700, 1767225600, 0),
      Kept("\xff", 0, 0, 0),
  };
  const std::string text = RunStateText(projects);
  std::vector<TzeProjectRunRecord> read = ParseRunState(text);
  ASSERT_EQ(read.size(), 3u);
  for (size_t at = 0; at < 3; ++at) {
    EXPECT_EQ(read[at].Project, projects[at].Project);
    EXPECT_DOUBLE_EQ(read[at].LastAttemptUnix, projects[at].LastAttemptUnix);
    EXPECT_DOUBLE_EQ(read[at].LastSuccessUnix, projects[at].LastSuccessUnix);
    EXPECT_DOUBLE_EQ(read[at].LastChangeUnix, projects[at].LastChangeUnix);
  }
  // The outcome follows from the times: a success older than the attempt
  // means the attempt failed.
  EXPECT_FALSE(read[0].Failed);
  EXPECT_TRUE(read[1].Failed);

  const std::string header = text.substr(0, text.find('\n') + 1);
  for (const char* line : {
           "1 2 3\n",         // no name
           "1 2 3 6\n",       // half a byte
           "1 2 3 6g\n",      // not hexadecimal
           "1 2 3 41004a\n",  // a NUL in the name
           "-1 2 3 41\n",     // a time before the epoch
           "nan 2 3 41\n",    // not a number
           "1 2 41\n",        // a time missing
           "1  2 3 41\n",     // an empty field
           "1 2 3 41 42\n",   // a blank in the name's digits
       }) {
    EXPECT_TRUE(ParseRunState(header + line).empty()) << line;
  }
  // Good lines around a bad one still count; another format counts none.
  EXPECT_EQ(ParseRunState(header + "1 2 3 41\nbad\n4 5 6 42").size(), 2u);
  EXPECT_TRUE(ParseRunState("zelmora-run-state 2\n1 2 3 41\n").empty());
  EXPECT_TRUE(ParseRunState("").empty());
}

class QuietService : public TzeService {
 public:
  bool Terminated() override { return true; }  // the first run, then the loop returns
  void Sleep(int) override {}
  void HandlePendingWork() override {}
  void LogMessage(const std::string&, int, int, int) override {}
};

TEST(RunStateFileTest, LastSuccessOutlivesARestartWhileTheServerIsGone) {
  RegisterFileCommands();
  testing::ConfigFolders folders;
  testing::RecordingApplication app;
  testing::TempFolder state;
  testing::TempFolder mirror;
  QuietService service;
  double success = 0;
  uint16_t port = 0;
  // The first run on the state folder, then the loop returns.
  auto start = [&](TdmDefaultZelmoraC& module) {
    EditSettings(module, [&](TzeSettings& s) {
      s.Server = "127.0.0.1";
      s.Port = port;
      s.Projects = {{"p", mirror.Path()}};
    });
    module.StateFolder = state.Path();
    module.Execute(nullptr);
  };
  {
    testing::ScriptedSyncServer server("<xml><task>insert_dir<param>\\nova</param></task></xml>",
                                       "");
    port = server.Port();
    TdmDefaultZelmoraC module(&service);
    start(module);
    const TzeProjectRunRecord record = module.RunHistory.Project("p");
    ASSERT_FALSE(record.Failed) << record.Message;
    success = record.LastSuccessUnix;
    EXPECT_GT(success, 0);
    EXPECT_EQ(record.LastChangeUnix, success);  // the run carried out a task
  }
  // Started again, the server gone: its first run fails.
  TdmDefaultZelmoraC module(&service);
  start(module);
  const TzeProjectRunRecord record = module.RunHistory.Project("p");
  EXPECT_TRUE(record.Failed);
  EXPECT_EQ(module.ConnectionFailures, 1);
  EXPECT_DOUBLE_EQ(record.LastSuccessUnix, success);
  EXPECT_DOUBLE_EQ(record.LastChangeUnix, success);
  EXPECT_GE(record.LastAttemptUnix, success);
  const std::string metrics = MetricsPage(CollectStatus(module));
  EXPECT_NE(metrics.find("zelmora_last_success_timestamp_seconds{project=\"p\"} " +
                         std::to_string(static_cast<long long>(success))),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("zelmora_next_run_timestamp_seconds "), std::string::npos) << metrics;
  // A file only the program may read.
  EXPECT_EQ(ParseRunState(testing::ReadFileBytes(state / kRunStateFileName)).size(), 1u);
}

}  // namespace
}  // namespace zelmora
