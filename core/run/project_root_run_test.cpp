// A configuration file naming a root the client must not mirror into: every
// run fails with the refusal before it connects, writing it to the system log
// and the event log, whatever else the file names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/default_module.h"
#include "core/service.h"
#include "eventlog/event_log.h"
#include "testsupport/module_fixture.h"
#include "testsupport/scripted_sync_server.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

// The service host's system log, kept.
class LogKeepingService : public TzeService {
 public:
  bool Terminated() override { return false; }
  void Sleep(int) override {}
  void HandlePendingWork() override {}
  void LogMessage(const std::string& message, int event_type, int, int) override {
    if (event_type == EVENTLOG_ERROR_TYPE) errors.push_back(message);
  }
  std::vector<std::string> errors;
};

TEST(ProjectRootRunTest, ForbiddenRootInTheFileFailsTheRunWithoutConnecting) {
  testing::TempFolder folders;
  std::string to_var = folders / "na-var";
  ASSERT_EQ(::symlink("/var", to_var.c_str()), 0);
  const std::string good = folders / "dobar";
  const std::string roots[] = {"/etc", "/usr/share/zelmora", "/", "/tmp", "/home/", "relativno",
                               to_var, "/opt/tumel/../../proc/p"};
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    testing::ConfigFolders config;
    testing::RecordingApplication application;
    // A run that went ahead would make the good project's root and a folder.
    testing::ScriptedSyncServer server("<xml><task>insert_dir<param>\\nova</param></task></xml>",
                                       "");
    testing::WriteFileBytes(
        config.ConfigAtCommonLocation(),
        "<xml><serversettings><serveradress>127.0.0.1</serveradress><defaultport>" +
            std::to_string(server.Port()) +
            "</defaultport></serversettings><projects>"
            "<project><name>dobar</name><path>" + good + "</path></project>"
            "<project><name>los</name><path>" + root + "</path></project></projects></xml>");
    LogKeepingService service;
    {
      TdmDefaultZelmoraC module(&service);
      module.Synchronize();
      const std::string refusal = "Nedozvoljena putanja '" + root + "'";
      EXPECT_EQ(module.EventLog->Items(0).Text, refusal);
      EXPECT_EQ(service.errors, std::vector<std::string>{refusal});
      EXPECT_GT(module.LastAttempt.load(), 0);
      EXPECT_EQ(module.LastSuccess.load(), 0);
    }
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_FALSE(std::filesystem::exists(good));
  }
}

}  // namespace
}  // namespace zelmora
