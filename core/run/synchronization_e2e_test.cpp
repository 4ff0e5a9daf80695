// End-to-end tests of the synchronisation run: the client module against the
// real reference server (a child process) over loopback TCP, with real
// folders on both sides.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/default_module.h"
#include "core/projects.h"
#include "core/service.h"
#include "core/testing/module_fixture.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"
#include "tasks/file_commands.h"
#include "testsupport/fault_proxy.h"
#include "testsupport/folder_contents.h"
#include "testsupport/loopback_server.h"
#include "testsupport/scripted_sync_server.h"
#include "testsupport/sync_server_process.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::FaultProxy;
using testing::ReadTree;
using testing::ScriptedSyncServer;
using testing::SetModified;
using testing::SyncServerProcess;
using testing::TempFolder;
using testing::Tree;
using testing::WriteFileBytes;

// Returns whole seconds, or -1 when the file cannot be examined. In ExpectMirrored a missing
// server file gives -1 & ~1 = -2, which does not match the -1 of a missing mirror file, so two
// absent files do not pass as equal.
time_t ModifiedSeconds(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

std::string U(const char* cp1250) { return Cp1250ToUtf8(cp1250); }

// Holds a server folder with the project in it and a separate client folder for the mirror. SetUp
// creates the project but not the mirror, so the first run of a test can meet a missing folder.
// The module is declared last and so goes before the folders.
class SyncEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterFileCommands(); }

  void SetUp() override {
    ::mkdir(Project().c_str(), 0755);
    CreateModule(nullptr);
  }

  // Kept apart from SetUp so that a test can replace the module by one with an owner. The new
  // module is built before the assignment destroys the old one, and it gets its settings afresh.
  void CreateModule(TComponent* owner) {
    module_ = std::make_unique<TdmDefaultZelmoraC>(owner);
    EditSettings(*module_, [&](TzeSettings& s) {
      s.Projects.clear();
      s.Projects.push_back({"Projekt", *Utf8ToCp1250(Mirror())});
      s.Server = "127.0.0.1";
    });
    module_->zeTCPClient->SetReadTimeout(std::chrono::seconds(20));
  }

  std::string Project() const { return server_root_ / "Projekt"; }
  std::string Mirror() const { return client_root_ / "mirror"; }
  void PointAt(uint16_t port) {
    EditSettings(*module_, [&](TzeSettings& s) { s.Port = port; });
  }
  std::string NewestEvent() const { return module_->EventLog->Items(0).Text; }
  // Returns the whole log, oldest first, by counting down from the highest index. Tests that look
  // at one run note the size beforehand and erase that many texts from the front.
  std::vector<std::string> Events() const {
    std::vector<std::string> texts;
    for (int i = module_->EventLog->Count() - 1; i >= 0; --i) {
      texts.push_back(module_->EventLog->Items(i).Text);
    }
    return texts;
  }

  // Server file times are odd seconds in the past: the mirror must get the
  // even second below.
  void WriteServerFile(const std::string& relative, const std::string& content, time_t age) {
    WriteFileBytes(Project() + "/" + relative, content);
    // Setting the lowest bit makes the second odd: 1000 becomes 1001, and the mirror is then
    // expected to have 1000. A time copied without rounding would therefore show up.
    SetModified(Project() + "/" + relative, (::time(nullptr) - age) | 1);
  }

  void ExpectMirrored() {
    Tree server = ReadTree(Project());
    EXPECT_EQ(ReadTree(Mirror()), server);
    for (const auto& [relative, content] : server) {
      // ReadTree gives a folder this text as its content. Folder times are not compared, just the
      // names and the files' bytes and times.
      if (content == "<dir>") continue;
      time_t expected = ModifiedSeconds(Project() + "/" + relative) & ~time_t{1};
      EXPECT_EQ(ModifiedSeconds(Mirror() + "/" + relative), expected) << relative;
    }
  }

  testing::ConfigFolders folders_;
  testing::RecordingApplication application_;
  TempFolder server_root_;
  TempFolder client_root_;
  std::unique_ptr<TdmDefaultZelmoraC> module_;
};

TEST_F(SyncEndToEndTest, InitialSyncThenServerChangesAreMirrored) {
  ::mkdir((Project() + "/docs").c_str(), 0755);
  ::mkdir((Project() + "/docs/sub").c_str(), 0755);
  ::mkdir((Project() + "/empty").c_str(), 0755);
  WriteServerFile("docs/a.txt", "first version", 5000);
  WriteServerFile("docs/sub/deep.txt", "deep", 7000);
  WriteServerFile(U("čćž šđ ČĆŽŠĐ.txt"_cp1250), "hrvatski", 9000);
  WriteServerFile("with, comma \"and quotes\".txt", "odd name", 3000);
  std::string big(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 >> 5);
  WriteServerFile("big.bin", big, 100);

  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 8 izmjena"_cp1250);
  EXPECT_GT(module_->LastSuccess.load(), 0);
  EXPECT_FALSE(module_->zeTCPClient->Connected());
  ExpectMirrored();

  // New, changed and deleted file and folder on the server.
  WriteServerFile("docs/a.txt", "second, longer version", 1001);
  WriteServerFile("new.txt", "new", 2001);
  fs::remove(Project() + "/big.bin");
  fs::remove_all(Project() + "/docs/sub");
  ::mkdir((Project() + "/added").c_str(), 0755);
  WriteServerFile("added/inside.txt", "inside", 4001);
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 6 izmjena"_cp1250);
  ExpectMirrored();

  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Nije potrebna sinkronizacija za projekt Projekt");
  std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "Pokrenuto sinkroniziranje projekta Projekt");
}

// The shape of a copy of /usr/share: links in folders walked early lead into
// real folders walked later. Every real folder arrives by its own path with
// all its files, no link becomes a folder of the mirror, and the next run has
// nothing to do.
TEST_F(SyncEndToEndTest, RealFoldersReachedThroughLinksAllArrive) {
  Tree expected;
  for (int f = 0; f < 6; ++f) {
    const std::string folder = "d" + std::to_string(f);
    ::mkdir((Project() + "/" + folder).c_str(), 0755);
    ::mkdir((Project() + "/" + folder + "/r").c_str(), 0755);
    WriteServerFile(folder + "/r/f", folder, 3000);
    expected[folder] = expected[folder + "/r"] = "<dir>";
    expected[folder + "/r/f"] = folder;
    for (int step = 1; step <= 2; ++step) {
      const std::string target = "../d" + std::to_string((f + step) % 6) + "/r";
      const std::string link = Project() + "/" + folder + "/l" + std::to_string(step);
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    }
  }
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 18 izmjena"_cp1250);
  EXPECT_EQ(ReadTree(Mirror()), expected);
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Nije potrebna sinkronizacija za projekt Projekt");
}

TEST_F(SyncEndToEndTest, ConnectionCutAfterAnyByteNeverLeavesPartialFiles) {
  ::mkdir((Project() + "/d").c_str(), 0755);
  WriteServerFile("d/a.txt", "alpha alpha alpha", 5000);
  WriteServerFile("b.txt", "bravo", 6000);
  WriteServerFile(U("čaša.txt"_cp1250), "", 7000);
  SyncServerProcess server(server_root_.Path());
  FaultProxy proxy(server.Port());
  PointAt(proxy.Port());
  const Tree wanted = ReadTree(Project());

  // One whole conversation, to learn its length in both directions.
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 4 izmjena"_cp1250);
  const uint64_t to_client = proxy.ToClient().size();
  const uint64_t to_server = proxy.ToServer().size();
  ASSERT_GT(to_client, 100u);
  ASSERT_GT(to_server, 20u);

  for (int direction = 0; direction < 2; ++direction) {
    const uint64_t total = direction == 0 ? to_client : to_server;
    for (uint64_t cut = 0; cut < total; ++cut) {
      SCOPED_TRACE((direction == 0 ? "server to client, cut at " : "client to server, cut at ") +
                   std::to_string(cut));
      fs::remove_all(Mirror());
      const TDateTime last_success = module_->LastSuccess;
      proxy.Inject(
          FaultProxy::Fault::Cut,
          direction == 0 ? FaultProxy::Direction::ToClient : FaultProxy::Direction::ToServer, cut);
      module_->Synchronize();
      std::string error = NewestEvent();
      EXPECT_TRUE(error == "Connection Closed Gracefully." ||
                  error.rfind("Socket Error # ", 0) == 0)
          << error;
      EXPECT_EQ(module_->LastSuccess.load(), last_success);
      EXPECT_FALSE(module_->zeTCPClient->Connected());
      // Whatever is there is whole: no truncated and no temporary file.
      for (const auto& [relative, content] : ReadTree(Mirror())) {
        auto it = wanted.find(relative);
        ASSERT_NE(it, wanted.end()) << "unexpected entry " << relative;
        EXPECT_EQ(content, it->second) << relative;
      }

      proxy.Heal();
      module_->Synchronize();
      ASSERT_EQ(ReadTree(Mirror()), wanted);
      ASSERT_GT(module_->LastSuccess.load(), last_success);
    }
  }
}

struct EvilTask {
  const char* command;
  const char* param;
};

TEST_F(SyncEndToEndTest, PathsLeavingTheRootTouchNothingOutside) {
  // Beside the mirror: things a hostile task list would like to reach.
  WriteFileBytes(client_root_ / "victim.txt", "victim");
  ::mkdir((client_root_ / "victimdir").c_str(), 0755);
  WriteFileBytes(client_root_ / "victimdir/keep.txt", "keep");
  ::mkdir(Mirror().c_str(), 0755);
  WriteFileBytes(Mirror() + "/inside.txt", "inside");
  // Covers the whole client folder, the mirror included, so the comparison also catches a change
  // inside the mirror, such as the one that deleting "\." would make.
  const Tree before = ReadTree(client_root_.Path());

  // The paths climb directly, climb after first going down, lack the leading backslash, or stand
  // quoted beside a time. The last two name the parent of the mirror and the mirror itself.
  const EvilTask tasks[] = {
      {"insert_file", "\\..\\evil.txt"},
      {"insert_file", "\\sub\\..\\..\\evil.txt"},
      {"insert_file", "..\\evil.txt"},
      {"insert_file", "\"\\..\\evil.txt\",\"2008-03-15\""},
      {"update_file", "\\..\\victim.txt"},
      {"delete_file", "\\..\\victim.txt"},
      {"insert_dir", "\\..\\evildir"},
      {"delete_dir", "\\..\\victimdir"},
      {"delete_dir", "\\.."},
      {"delete_dir", "\\."},
  };
  for (const EvilTask& task : tasks) {
    SCOPED_TRACE(std::string(task.command) + " " + task.param);
    // Each task gets a list and a server of its own, because a refused task ends the run and would
    // keep later ones from being tried.
    std::string list = std::string("<xml><task>") + task.command + "<param>" + task.param +
                       "</param></task></xml>";
    ScriptedSyncServer server(list, "evil content");
    PointAt(server.Port());
    module_->Synchronize();
    // rfind with position 0 looks for a match at the very start and nowhere else, so a result of 0
    // means the text begins with the prefix.
    EXPECT_EQ(NewestEvent().rfind("Nedozvoljena putanja '", 0), 0u) << NewestEvent();
    EXPECT_EQ(ReadTree(client_root_.Path()), before);
    EXPECT_EQ(server.Received().find("GetFile"), std::string::npos);
  }
}

TEST_F(SyncEndToEndTest, NoFetchIsAskedForATaskThatFailsBeforeFetching) {
  // Every list begins with a file that is fetched and ends with one that
  // would be; the tasks between decide what goes on the wire.
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, const char*>> tasks;
    std::string fetched;  // GetFile lines after \a
    std::string newest_event;
  };
  const std::string mirror = *Utf8ToCp1250(Mirror());
  const Case cases[] = {
      {"update of a missing file",
       {{"update_file", "\\nema.txt"}},
       "",
       "Brisanje '" + mirror + "/nema.txt' nije moguće"_cp1250},
      {"update of a folder",
       {{"update_file", "\\mapa"}},
       "",
       "Brisanje '" + mirror + "/mapa' nije moguće"_cp1250},
      {"insert with a time that does not convert",
       {{"insert_file", "\\b.txt,\"2008-13-45\""}},
       "",
       "'2008-13-45' is not a valid date and time"},
      {"update with a time that does not convert",
       {{"update_file", "\\postoji.txt,\"sutra\""}},
       "",
       "'sutra' is not a valid date and time"},
      {"update of a file an earlier task deletes",
       {{"delete_file", "\\postoji.txt"}, {"update_file", "\\postoji.txt"}},
       "",
       "Brisanje '" + mirror + "/postoji.txt' nije moguće"_cp1250},
      {"update of a file in a folder an earlier task deletes",
       {{"delete_dir", "\\mapa"}, {"update_file", "\\mapa\\u.txt"}},
       "",
       "Brisanje '" + mirror + "/mapa/u.txt' nije moguće"_cp1250},
      // A hostile server's line break: "GetFile Projekt \\a" and a line of
      // its own would go out; the task fails as any failing task does.
      {"a name no request line can carry",
       {{"insert_file", "\"\\a\nb\""}},
       "",
       "Nedozvoljena putanja '\\a?b'"},
      {"planning goes on once the deletion has run",
       {{"delete_file", "\\drugi.txt"}, {"update_file", "\\postoji.txt"}},
       "GetFile Projekt \\postoji.txt\nGetFile Projekt \\c\n",
       "Sinkronizacija projekta Projekt završena, 4 izmjena"_cp1250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(Mirror());
    ::mkdir(Mirror().c_str(), 0755);
    ::mkdir((Mirror() + "/mapa").c_str(), 0755);
    WriteFileBytes(Mirror() + "/mapa/u.txt", "staro");
    WriteFileBytes(Mirror() + "/postoji.txt", "staro");
    WriteFileBytes(Mirror() + "/drugi.txt", "staro");
    std::string list = "<xml><task>insert_file<param>\\a</param></task>";
    for (const auto& [command, param] : c.tasks)
      list += std::string("<task>") + command + "<param>" + param + "</param></task>";
    list += "<task>insert_file<param>\\c</param></task></xml>";
    ScriptedSyncServer server(list, "novo");
    PointAt(server.Port());
    const uint64_t tasks_failed_before = module_->RunHistory.Read().TasksFailed;
    module_->Synchronize();
    EXPECT_EQ(server.ReceivedWhenClosed(),
              "Hello\nSync Projekt\nGetFile Projekt \\a\n" + c.fetched);
    EXPECT_EQ(NewestEvent(), c.newest_event);
    // Every run here but the last ends by a failing task, and is counted.
    const bool succeeded = c.newest_event.rfind("Sinkronizacija projekta", 0) == 0;
    EXPECT_EQ(module_->RunHistory.Read().TasksFailed - tasks_failed_before, succeeded ? 0u : 1u);
  }
}

TEST_F(SyncEndToEndTest, ALinkInTheMirrorNeverLetsTheServerReachOutside) {
  // A user of the mirror has replaced `docs` by a link to a folder outside;
  // the server's `docs` has other files, so a snapshot listing the outside
  // files would make it delete every one of them.
  TempFolder outside;
  WriteFileBytes(outside / "v.txt", "vani");
  ::mkdir((outside / "sub").c_str(), 0755);
  WriteFileBytes(outside / "sub/w.txt", "vani");
  const Tree outside_before = ReadTree(outside.Path());
  ::mkdir(Mirror().c_str(), 0755);
  // The link bears the name of a folder that the project also has on the server, so the server's
  // tasks for docs lead through it.
  ASSERT_EQ(::symlink(outside.Path().c_str(), (Mirror() + "/docs").c_str()), 0);
  ::mkdir((Project() + "/docs").c_str(), 0755);
  WriteServerFile("docs/a.txt", "server", 3001);

  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  module_->Synchronize();
  // The link is left out of the snapshot, so the server sends docs\a.txt as a file the client
  // lacks. Writing it would pass through the link, and the run ends there.
  EXPECT_EQ(NewestEvent(), "Nedozvoljena putanja '\\docs\\a.txt'");
  std::vector<std::string> events = Events();
  const std::string mirror = *Utf8ToCp1250(Mirror());
  // Counted rather than searched for, since the omission must be reported exactly once.
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "Iz popisa mape '" + mirror + "' izostavljeno je stavki: 1, npr. '" +
                           mirror + "/docs' (poveznica vodi izvan mape projekta)"),
            1);
  EXPECT_EQ(ReadTree(outside.Path()), outside_before);

  // A server that asks for the deletions outright gets no further.
  for (const char* task : {"<task>delete_file<param>\\docs\\v.txt</param></task>",
                           "<task>delete_dir<param>\\docs\\sub</param></task>",
                           "<task>update_file<param>\\docs\\v.txt</param></task>"}) {
    // The real server asks only for what its comparison yields. A scripted one sends deletions and
    // an update for files beyond the link, whatever the snapshot said.
    ScriptedSyncServer scripted(std::string("<xml>") + task + "</xml>", "zlo");
    PointAt(scripted.Port());
    module_->Synchronize();
    EXPECT_EQ(NewestEvent().rfind("Nedozvoljena putanja '\\docs\\", 0), 0u) << NewestEvent();
    EXPECT_EQ(ReadTree(outside.Path()), outside_before);
    // Nor is the file beyond the link asked for by fetching ahead.
    EXPECT_EQ(scripted.ReceivedWhenClosed().find("GetFile"), std::string::npos);
  }
}

TEST_F(SyncEndToEndTest, FailingProjectEndsTheRun) {
  for (const char* name : {"A", "C"}) ::mkdir((server_root_ / name).c_str(), 0755);
  WriteFileBytes(server_root_ / "A/a.txt", "a");
  EditSettings(*module_, [&](TzeSettings& s) { s.Projects.clear(); });
  for (const char* name : {"A", "B", "C"}) {
    EditSettings(*module_, [&](TzeSettings& s) {
      s.Projects.push_back({name, *Utf8ToCp1250(client_root_ / name)});
    });
  }
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  const size_t events_before = Events().size();
  module_->Synchronize();
  std::vector<std::string> events = Events();
  events.erase(events.begin(), events.begin() + events_before);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "Pokrenuto sinkroniziranje projekta A",
                        "Sinkronizacija projekta A završena, 1 izmjena"_cp1250,
                        "Pokrenuto sinkroniziranje projekta B", "Unknown project B\r\n"}));
  EXPECT_GT(module_->LastAttempt.load(), 0);
  EXPECT_EQ(module_->LastSuccess.load(), 0);
  EXPECT_FALSE(fs::exists(client_root_ / "C"));
  EXPECT_FALSE(module_->zeTCPClient->Connected());

  // Each project keeps its own outcome; one the run never reached has the
  // run's error.
  const TzeRunHistorySnapshot history = module_->RunHistory.Read();
  ASSERT_EQ(history.Projects.size(), 3u);
  const TzeProjectRunRecord& a = history.Projects[0];
  EXPECT_EQ(a.Project, "A");
  EXPECT_FALSE(a.Failed);
  EXPECT_EQ(a.Message, "Sinkronizacija projekta A završena, 1 izmjena"_cp1250);
  EXPECT_EQ(a.Last.Files, 1);
  EXPECT_GE(a.Last.Bytes, 1u);  // the file and the task list
  EXPECT_GT(a.LastSuccessUnix, 0);
  EXPECT_GE(a.LastSuccessUnix, a.LastAttemptUnix);
  for (size_t index : {1u, 2u}) {
    const TzeProjectRunRecord& failed = history.Projects[index];
    EXPECT_TRUE(failed.Failed) << failed.Project;
    // The run's error as the system log has it: one line, with its place.
    EXPECT_EQ(failed.Message, "Unknown project B (projekt B)") << failed.Project;
    EXPECT_EQ(failed.LastAttemptUnix, a.LastAttemptUnix) << failed.Project;
    EXPECT_EQ(failed.LastSuccessUnix, 0) << failed.Project;
  }
  EXPECT_TRUE(history.NewestRun.Failed);
  EXPECT_EQ(history.NewestRun.Message, "Unknown project B (projekt B)");
  EXPECT_EQ(history.NewestRun.Measure.Files, 1);
  EXPECT_GE(history.NewestRun.Measure.Bytes, a.Last.Bytes);
  EXPECT_EQ(history.RunsFailed, 1u);
  EXPECT_EQ(history.RunsSucceeded, 0u);
  EXPECT_EQ(history.TasksFailed, 0u);
}

// Names the protocol cannot carry stay out on both sides: a local "x "
// would reach the server as "x" (and be deleted as "x" on its word), a
// server's "a<LF>b" would be asked for as "\a". The run completes, and the
// projects after it run.
TEST_F(SyncEndToEndTest, NamesTheProtocolCannotCarryStayOutOfTheRun) {
  WriteServerFile("a.txt", "server a", 3001);
  WriteServerFile("b.txt", "server b", 3001);
  WriteServerFile("a\nb", "line break", 3001);
  WriteServerFile("c ", "blank", 3001);
  ::mkdir((server_root_ / "Drugi").c_str(), 0755);
  WriteFileBytes(server_root_ / "Drugi/d.txt", "d");
  EditSettings(*module_, [&](TzeSettings& s) {
    s.Projects.push_back({"Drugi", *Utf8ToCp1250(client_root_ / "drugi")});
  });
  ::mkdir(Mirror().c_str(), 0755);
  WriteFileBytes(Mirror() + "/x ", "local x");            // beside the files the server has
  WriteFileBytes(Mirror() + "/a.txt ", "local a blank");  // a.txt itself deleted

  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const size_t events_before = Events().size();
    module_->Synchronize();
    std::vector<std::string> events = Events();
    events.erase(events.begin(), events.begin() + events_before);
    const std::string mirror = *Utf8ToCp1250(Mirror());
    const std::string summary = "Iz popisa mape '" + mirror + "' izostavljeno je stavki: 2, npr. ";
    ASSERT_EQ(events.size(), 5u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], "Pokrenuto sinkroniziranje projekta Projekt");
    EXPECT_EQ(events[1].rfind(summary, 0), 0u) << events[1];
    EXPECT_EQ(events[2], run == 0 ? "Sinkronizacija projekta Projekt završena, 2 izmjena"_cp1250
                                  : "Nije potrebna sinkronizacija za projekt Projekt");
    EXPECT_EQ(events[3], "Pokrenuto sinkroniziranje projekta Drugi");
    EXPECT_EQ(events[4], run == 0 ? "Sinkronizacija projekta Drugi završena, 1 izmjena"_cp1250
                                  : "Nije potrebna sinkronizacija za projekt Drugi");
    EXPECT_GT(module_->LastSuccess.load(), 0);
    EXPECT_EQ(ReadTree(Mirror()), (Tree{{"a.txt", "server a"},
                                        {"a.txt ", "local a blank"},
                                        {"b.txt", "server b"},
                                        {"x ", "local x"}}));
    EXPECT_EQ(ReadTree(client_root_ / "drugi"), (Tree{{"d.txt", "d"}}));
  }
}

TEST_F(SyncEndToEndTest, EmptyProjectListStillGreetsAndSucceeds) {
  EditSettings(*module_, [&](TzeSettings& s) { s.Projects.clear(); });
  ScriptedSyncServer server("", "");
  PointAt(server.Port());
  module_->Synchronize();
  EXPECT_GT(module_->LastSuccess.load(), 0);
  // With no project there is no Sync request, yet the connection is made and greeted, and the run
  // counts as a success.
  EXPECT_EQ(server.Received(), "Hello\n");
}

// The process's peak resident memory in KiB, after resetting it when `reset`.
long PeakResidentKiB(bool reset) {
  // On Linux, writing 5 to clear_refs resets the peak to the current resident size, so an earlier
  // test's peak does not hide this one's growth.
  if (reset) WriteFileBytes("/proc/self/clear_refs", "5");
  std::string status = testing::ReadFileBytes("/proc/self/status");
  size_t at = status.find("VmHWM:");
  // The offset 6 skips "VmHWM:"; stol then passes over the blanks and stops before the unit. A
  // missing line gives -1, which the caller's check for a positive value catches.
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Whether two files hold the same bytes, read a piece at a time.
bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    // A read at the end of a file returns fewer bytes, so files of different length part here at
    // the latest. Two reads of zero bytes mean both ended together with no difference found.
    if (first.gcount() != second.gcount()) return false;
    if (std::memcmp(x.data(), y.data(), static_cast<size_t>(first.gcount())) != 0) return false;
    if (first.gcount() == 0) return true;
  }
}

TEST_F(SyncEndToEndTest, FileOfMoreThanTwoGiBArrivesWholeWithFlatMemory) {
  // Sparse on the server: a hole with marked pieces at the start, around the
  // 2 GiB and 4 GiB-in-32-bit edges and at the end.
  const uint64_t size = (uint64_t{2} << 30) + (1 << 20);
  const std::string big = Project() + "/big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    for (uint64_t at : {uint64_t{0}, (uint64_t{2} << 30) - 5, size - 9}) {
      out.seekp(static_cast<std::streamoff>(at));
      out << "zelmora:" << at;
    }
  }
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(size)), 0);
  SetModified(big, (::time(nullptr) - 3000) | 1);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());

  const long peak_before = PeakResidentKiB(true);
  module_->Synchronize();
  const long peak_after = PeakResidentKiB(false);
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena"_cp1250);
  EXPECT_EQ(fs::file_size(Mirror() + "/big.bin"), size);
  EXPECT_TRUE(SameContent(big, Mirror() + "/big.bin"));
  EXPECT_EQ(ModifiedSeconds(Mirror() + "/big.bin"), ModifiedSeconds(big) & ~time_t{1});
  ASSERT_GT(peak_before, 0);
  EXPECT_LT(peak_after - peak_before, 64 * 1024) << "KiB";
}

TEST_F(SyncEndToEndTest, EndlessGreetingFailsTheRunAtTheReplyCap) {
  // Continuation lines, each well under the line limit, for as long as the
  // client reads (400 MB at most).
  std::atomic<uint64_t> sent{0};
  testing::LoopbackServer server([&](std::unique_ptr<TcpConnection> connection) {
    std::string block;
    while (block.size() < 64 * 1024) block += "500-" + std::string(76, 'x') + "\r\n";
    try {
      while (sent < 400'000'000) {
        connection->WriteAll(block, std::chrono::seconds(10));
        sent += block.size();
      }
    } catch (const Exception&) {
      // The client closed the connection.
    }
  });
  PointAt(server.Port());
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Odgovor servera je predug.");
  EXPECT_EQ(module_->LastSuccess.load(), 0);
  EXPECT_FALSE(module_->zeTCPClient->Connected());
}

class RecordingService : public TzeService {
 public:
  bool Terminated() override { return false; }
  void Sleep(int) override {}
  void HandlePendingWork() override {}
  void LogMessage(const std::string& message, int event_type, int category, int event_id) override {
    entries.push_back({message, event_type, category, event_id, log ? log->Count() : -1});
  }
  struct Entry {
    std::string message;
    int event_type, category, event_id;
    int32_t event_log_count;  // event log entries when it was written
  };
  std::vector<Entry> entries;
  TtuEventLog* log = nullptr;
};

TEST_F(SyncEndToEndTest, FailedRunGoesToTheServiceFirst) {
  RecordingService service;
  CreateModule(&service);
  service.log = module_->EventLog.get();
  service.entries.clear();  // the creation's note of a missing file
  uint16_t closed_port;
  {
    TcpListener listener("127.0.0.1", 0);
    closed_port = listener.Port();
  }
  PointAt(closed_port);
  const int32_t count_before = module_->EventLog->Count();
  module_->Synchronize();
  ASSERT_EQ(service.entries.size(), 1u);
  // The system log says where; the event log keeps the bare message.
  EXPECT_EQ(service.entries[0].message, "Socket Error # 111 Connection refused (127.0.0.1:" +
                                            std::to_string(closed_port) + ")");
  EXPECT_EQ(service.entries[0].event_type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(service.entries[0].category, 0);
  EXPECT_EQ(service.entries[0].event_id, 0);
  EXPECT_EQ(service.entries[0].event_log_count, count_before);
  EXPECT_EQ(NewestEvent(), "Socket Error # 111\r\nConnection refused");
  EXPECT_GT(module_->LastAttempt.load(), 0);
  EXPECT_EQ(module_->LastSuccess.load(), 0);
  module_.reset();  // before the service it refers to
}

}  // namespace
}  // namespace zelmora
