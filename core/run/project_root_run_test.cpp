// A configuration file naming a root the client must not mirror into: every
// run fails with the refusal before it connects, writing it to the system log
// and the event log, whatever else the file names. A root whose path another
// user can lead elsewhere fails its own project only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/default_module.h"
#include "core/service.h"
#include "core/testing/module_fixture.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250_literal.h"
#include "tasks/file_commands.h"
#include "testsupport/fault_proxy.h"
#include "testsupport/folder_contents.h"
#include "testsupport/scripted_sync_server.h"
#include "testsupport/sync_server_process.h"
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
  const std::string roots[] = {"/etc",
                               "/usr/share/zelmora",
                               "/",
                               "/tmp",
                               "/home/",
                               "relativno",
                               to_var,
                               "/opt/tumel/../../proc/p",
                               "/root/.ssh",
                               "/var/spool/cron/crontabs",
                               folders / ".config/p"};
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
            "<project><name>dobar</name><path>" +
            good +
            "</path></project>"
            "<project><name>los</name><path>" +
            root + "</path></project></projects></xml>");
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

// Everything about every entry below `root`: kind, rights, owner, size, time
// and bytes, so that any change at all shows.
std::map<std::string, std::string> Everything(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
    std::string description = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                              std::to_string(st.st_gid) + " " + std::to_string(st.st_size) + " " +
                              std::to_string(st.st_mtim.tv_sec) + "." +
                              std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) description += " " + testing::ReadFileBytes(entry.path());
    state[entry.path().string()] = description;
  }
  return state;
}

class RootWalkRunTest : public ::testing::Test {
 protected:
  static constexpr uid_t kAlice = 1001;
  static constexpr uid_t kBob = 1002;
  static void SetUpTestSuite() { RegisterFileCommands(); }

  void SetUp() override { ASSERT_EQ(::geteuid(), 0u) << "the folders need other owners"; }
  // Below a folder that stands for the machine's "/".
  void Folder(const std::string& relative, uid_t owner, mode_t mode) {
    const std::string path = machine_ / relative;
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << relative;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << relative;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << relative;
  }
  void File(const std::string& relative, uid_t owner) {
    testing::WriteFileBytes(machine_ / relative, relative + " of " + std::to_string(owner));
    ASSERT_EQ(::chown((machine_ / relative).c_str(), owner, owner), 0) << relative;
  }
  void Link(const std::string& relative, const std::string& target, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), (machine_ / relative).c_str()), 0) << relative;
    ASSERT_EQ(::lchown((machine_ / relative).c_str(), owner, owner), 0) << relative;
  }
  void ServerFile(const std::string& relative) {
    std::filesystem::create_directories(
        std::filesystem::path(server_root_ / relative).parent_path());
    testing::WriteFileBytes(server_root_ / relative, "server's " + relative);
  }

  testing::ConfigFolders config_;
  testing::RecordingApplication application_;
  testing::TempFolder machine_;
  testing::TempFolder server_root_;
};

// alice owns the folder that holds the configured root and replaces the root
// with a link into bob's folder, which she cannot even read. The run must
// not scan, delete, write or tell the server anything there, and the
// projects after it still run: one in a folder alice owns, one behind a link
// an admin made.
TEST_F(RootWalkRunTest, AUsersLinkIntoAnotherUsersFolderFailsOnlyItsProject) {
  Folder("home", 0, 0755);
  Folder("home/alice", kAlice, 0755);
  Folder("home/alice/Projekti", kAlice, 0755);
  Folder("home/bob", kBob, 0755);
  Folder("home/bob/Documents", kBob, 0700);
  File("home/bob/Documents/secret.txt", kBob);
  Folder("home/bob/Documents/notes", kBob, 0700);
  File("home/bob/Documents/notes/plan.txt", kBob);
  Link("home/alice/proj", "../bob/Documents", kAlice);
  Folder("srv", 0, 0755);
  Folder("data", 0, 0755);
  Folder("data/shared", 0, 0755);
  Link("srv/admin-link", machine_ / "data/shared", 0);
  const auto bobs_before = Everything(machine_ / "home/bob");
  ServerFile("Alicin/novo.txt");  // what a run would write into the root
  ServerFile("Projekti/a.txt");
  ServerFile("Admin/b.txt");

  testing::SyncServerProcess server(server_root_.Path());
  testing::FaultProxy recorder(server.Port());
  LogKeepingService service;
  TdmDefaultZelmoraC module(&service);
  EditSettings(module, [&](TzeSettings& s) { s.Projects.clear(); });
  const std::string refused_root = machine_ / "home/alice/proj";
  EditSettings(module, [&](TzeSettings& s) {
    s.Projects.push_back({"Alicin", refused_root});
    s.Projects.push_back({"Projekti", machine_ / "home/alice/Projekti"});
    s.Projects.push_back({"Admin", machine_ / "srv/admin-link"});
    s.Server = "127.0.0.1";
    s.Port = recorder.Port();
  });
  module.zeTCPClient->SetReadTimeout(std::chrono::seconds(20));
  module.Synchronize();

  std::vector<std::string> events;
  for (int i = module.EventLog->Count() - 1; i >= 0; --i) {
    events.push_back(module.EventLog->Items(i).Text);
  }
  const std::string refusal = "Nedozvoljena putanja '" + refused_root + "'";
  const std::string component =
      "Poveznica '" + refused_root + "' je u mapi u koju ne piše samo root (vlasnik 1001)"_cp1250;
  const std::vector<std::string> expected = {
      "Pokrenuto sinkroniziranje projekta Alicin",
      component,
      refusal,
      "Pokrenuto sinkroniziranje projekta Projekti",
      "Sinkronizacija projekta Projekti završena, 1 izmjena"_cp1250,
      "Pokrenuto sinkroniziranje projekta Admin",
      "Sinkronizacija projekta Admin završena, 1 izmjena"_cp1250};
  ASSERT_GE(events.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(events.end() - expected.size(), events.end()), expected);
  ASSERT_EQ(service.errors, std::vector<std::string>{refusal + " (projekt Alicin): " + component});
  // A project failed: the run is not a success, and the status page's
  // records say which one and why.
  EXPECT_EQ(module.LastSuccess.load(), 0);
  const TzeRunHistorySnapshot history = module.RunHistory.Read();
  EXPECT_TRUE(history.NewestRun.Failed);
  // ... with the place the system log names.
  EXPECT_EQ(history.NewestRun.Message, service.errors[0]);
  ASSERT_EQ(history.Projects.size(), 3u);
  EXPECT_TRUE(history.Projects[0].Failed);
  EXPECT_EQ(history.Projects[0].Message, service.errors[0]);
  EXPECT_EQ(history.Projects[0].LastSuccessUnix, 0);
  for (size_t index : {1u, 2u}) {
    EXPECT_FALSE(history.Projects[index].Failed) << history.Projects[index].Project;
    EXPECT_GT(history.Projects[index].LastSuccessUnix, 0) << history.Projects[index].Project;
  }

  EXPECT_EQ(Everything(machine_ / "home/bob"), bobs_before);
  const std::string sent = recorder.ToServer();
  for (const char* name : {"Alicin", "secret", "notes", "plan"}) {
    EXPECT_EQ(sent.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(testing::ReadFileBytes(machine_ / "home/alice/Projekti/a.txt"),
            "server's Projekti/a.txt");
  EXPECT_EQ(testing::ReadFileBytes(machine_ / "data/shared/b.txt"), "server's Admin/b.txt");
  // The link an admin made is still a link, to the same folder.
  EXPECT_TRUE(std::filesystem::is_symlink(machine_ / "srv/admin-link"));
}

// A root that does not exist yet is made, once the server sends tasks, by
// the same walk that opens it; when that walk is refused (here only past the
// folder it had to make), nothing is made behind the refusal and the next
// project still runs on the same connection.
TEST_F(RootWalkRunTest, AMissingRootIsMadeOnlyWhereTheWalkMayGo) {
  Folder("home", 0, 0755);
  Folder("home/alice", kAlice, 0755);
  Folder("home/bob", kBob, 0755);
  Link("home/alice/link", "../bob", kAlice);
  Folder("data", 0, 0755);
  ServerFile("Preko/p.txt");
  ServerFile("Novi/n.txt");

  testing::SyncServerProcess server(server_root_.Path());
  LogKeepingService service;
  TdmDefaultZelmoraC module(&service);
  EditSettings(module, [&](TzeSettings& s) { s.Projects.clear(); });
  const std::string refused_root = machine_ / "data/nova/../../home/alice/link/novi";
  EditSettings(module, [&](TzeSettings& s) {
    s.Projects.push_back({"Preko", refused_root});
    s.Projects.push_back({"Novi", machine_ / "data/novi/projekt"});
    s.Server = "127.0.0.1";
    s.Port = server.Port();
  });
  module.zeTCPClient->SetReadTimeout(std::chrono::seconds(20));
  module.Synchronize();

  EXPECT_EQ(service.errors, std::vector<std::string>{
                                "Nedozvoljena putanja '" + refused_root +
                                "' (projekt Preko): Poveznica '" + (machine_ / "home/alice/link") +
                                "' je u mapi u koju ne piše samo root (vlasnik 1001)"_cp1250});
  EXPECT_TRUE(testing::EntryNames(machine_ / "home/bob").empty());
  EXPECT_EQ(testing::ReadFileBytes(machine_ / "data/novi/projekt/n.txt"), "server's Novi/n.txt");
  EXPECT_EQ(module.EventLog->Items(0).Text,
            "Sinkronizacija projekta Novi završena, 1 izmjena"_cp1250);
}

}  // namespace
}  // namespace zelmora
