// A run keeps its snapshot and task list in spools: the same bytes go out
// and the same tasks run, in the same order with the same log, whether a
// spool stays in memory or passes to a file; and a task list that is not
// whole or not well formed runs no task. The client module against a
// scripted server over loopback TCP, with real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/default_module.h"
#include "core/projects.h"
#include "core/testing/module_fixture.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "tasks/file_commands.h"
#include "testsupport/fault_proxy.h"
#include "testsupport/folder_contents.h"
#include "testsupport/scripted_sync_server.h"
#include "testsupport/temp_folder.h"
#include "xml/xml_node.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::FaultProxy;
using testing::ReadTree;
using testing::ScriptedSyncServer;
using testing::TempFolder;
using testing::Tree;
using testing::WriteFileBytes;

// Bytes kept in memory in the runs that spool to a file.
constexpr size_t kSmallThreshold = 1024;

// Ten folders, then `files` files spread over them: well above the small
// threshold.
std::string ListOf(int files) {
  // Each file line takes at least 72 bytes, so 100 files give over 7,200 bytes and 300 files over
  // 21,600.
  std::string list = "<xml>";
  for (int d = 0; d < 10; ++d)
    list += "\r\n<task>insert_dir<param>\\d" + std::to_string(d) + "</param></task>";
  // File i goes to folder i % 10: file 13 becomes \d3\f13.txt.
  for (int i = 0; i < files; ++i)
    list += "\r\n<task>insert_file<param>\\d" + std::to_string(i % 10) + "\\f" + std::to_string(i) +
            ".txt,\"2008-03-15 9-05-08\"</param></task>";
  return list + "\r\n</xml>";
}

// Each test gets a fresh module with one project. Run() performs one whole synchronisation and
// returns just the log entries of that run, so a test can do several runs and compare them.
class StreamedRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterFileCommands(); }

  void SetUp() override {
    module_ = std::make_unique<TdmDefaultZelmoraC>(nullptr);
    EditSettings(*module_, [&](TzeSettings& s) {
      // Drops whatever projects the module started with, so that the exact logs and requests
      // expected below come from this project alone.
      s.Projects.clear();
      s.Projects.push_back({"Projekt", *Utf8ToCp1250(Mirror())});
      s.Server = "127.0.0.1";
    });
    module_->zeTCPClient->SetReadTimeout(std::chrono::seconds(20));
  }

  // Named but not created here: a mirror that is still missing after a run shows that no task has
  // run.
  std::string Mirror() const { return client_root_ / "mirror"; }

  // The texts the run added to the event log.
  std::vector<std::string> Run(uint16_t port, size_t threshold) {
    EditSettings(*module_, [&](TzeSettings& s) { s.Port = port; });
    module_->SpoolThreshold = threshold;
    const int32_t before = module_->EventLog->Count();
    module_->Synchronize();
    std::vector<std::string> texts;
    // Items(0) is the newest entry, so counting down gives the texts oldest first. With 3 entries
    // before and 5 after, it reads items 1 and 0.
    for (int32_t i = module_->EventLog->Count() - before - 1; i >= 0; --i)
      texts.push_back(module_->EventLog->Items(i).Text);
    return texts;
  }

  testing::ConfigFolders folders_;
  testing::RecordingApplication application_;
  TempFolder client_root_;
  // Declared last, so it is destroyed first, while the folders and the application object still
  // exist.
  std::unique_ptr<TdmDefaultZelmoraC> module_;
};

TEST_F(StreamedRunTest, AListAboveTheThresholdRunsInOrderWithTheLogOfOneInMemory) {
  const int files = 300;
  const std::string list = ListOf(files);
  ASSERT_GT(list.size(), 10 * kSmallThreshold);
  // The folder tasks send nothing; the files must be asked for in list order.
  std::string fetches = "Hello\nSync Projekt\n";
  for (int i = 0; i < files; ++i)
    fetches +=
        "GetFile Projekt \\d" + std::to_string(i % 10) + "\\f" + std::to_string(i) + ".txt\n";
  std::vector<std::string> logs[2];
  Tree trees[2];
  int run = 0;
  for (size_t threshold : {Spool::kDefaultThreshold, kSmallThreshold}) {
    SCOPED_TRACE(threshold);
    // The second run must start without a mirror, as the first did, or the two would not be
    // comparable.
    fs::remove_all(Mirror());
    ScriptedSyncServer server(list, "novo");
    logs[run] = Run(server.Port(), threshold);
    EXPECT_EQ(server.ReceivedWhenClosed(), fetches);
    trees[run++] = ReadTree(Mirror());
  }
  // 310 changes are the 10 folders and the 300 files.
  EXPECT_EQ(logs[0], (std::vector<std::string>{
                         "Pokrenuto sinkroniziranje projekta Projekt",
                         "Sinkronizacija projekta Projekt završena, 310 izmjena"_cp1250}));
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_EQ(trees[0].size(), static_cast<size_t>(10 + files));
  EXPECT_EQ(trees[1], trees[0]);
}

TEST_F(StreamedRunTest, TheSnapshotSentIsTheNodeTreesTextInMemoryAndFromAFile) {
  ::mkdir(Mirror().c_str(), 0755);
  // Names with a letter outside ASCII, a blank and an apostrophe, and below an empty folder, so
  // that more than plain names is compared.
  for (int d = 0; d < 5; ++d) {
    const std::string folder = Mirror() + "/" + Cp1250ToUtf8("mapa č"_cp1250) + std::to_string(d);
    ::mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 40; ++i) WriteFileBytes(folder + "/Tom's " + std::to_string(i), "x");
  }
  ::mkdir((Mirror() + "/prazna").c_str(), 0755);
  // The expected text is built from a whole node tree in memory; the snapshot sent must match it
  // byte for byte, entry order included.
  TDirectory root;
  TLoader::LoadFromFolder(*Utf8ToCp1250(Mirror()), &root);
  TzeXMLNode xml;
  xml.SetName("xml");
  TLoader::AddDirectoryNodes(&xml, &root);
  const std::string expected = xml.ToXML();
  ASSERT_GT(expected.size(), 10 * kSmallThreshold);

  for (size_t threshold : {Spool::kDefaultThreshold, kSmallThreshold}) {
    SCOPED_TRACE(threshold);
    // With an empty task list the run changes nothing in the mirror, so both thresholds send a
    // snapshot of the same folder.
    ScriptedSyncServer server("", "");
    EXPECT_EQ(Run(server.Port(), threshold).back(),
              "Nije potrebna sinkronizacija za projekt Projekt");
    server.ReceivedWhenClosed();
    ASSERT_EQ(server.Snapshots().size(), 1u);
    EXPECT_EQ(server.Snapshots()[0], expected);
  }
}

TEST_F(StreamedRunTest, AListMalformedAtItsVeryEndRunsNoTask) {
  const std::string list = ListOf(100);
  const std::string body = list.substr(0, list.size() - 1);  // "...</xml"
  struct Case {
    std::string list;
    const char* error;
  };
  // Both faults lie in the closing tag, after 110 well-formed tasks: the first list ends in
  // "</xml<", the second in "</xm>". Running tasks while still parsing would leave folders behind.
  const Case cases[] = {
      {body + "<", "Početak taga u tagu"_cp1250},
      {list.substr(0, list.size() - 2) + ">", "Tag xml završava na tag /xm"_cp1250},
  };
  for (const Case& c : cases) {
    for (size_t threshold : {Spool::kDefaultThreshold, kSmallThreshold}) {
      SCOPED_TRACE(std::string(c.error) + " " + std::to_string(threshold));
      ScriptedSyncServer server(c.list, "novo");
      EXPECT_EQ(Run(server.Port(), threshold),
                (std::vector<std::string>{"Pokrenuto sinkroniziranje projekta Projekt", c.error}));
      EXPECT_FALSE(fs::exists(Mirror()));
      // No GetFile either: files are not fetched ahead from a list that has yet to prove well
      // formed.
      EXPECT_EQ(server.ReceivedWhenClosed(), "Hello\nSync Projekt\n");
      EXPECT_EQ(module_->LastSuccess.load(), 0);
    }
  }
}

TEST_F(StreamedRunTest, AListCutInTheMiddleOfItsBytesRunsNoTask) {
  const std::string list = ListOf(100);
  ScriptedSyncServer server(list, "novo");
  FaultProxy proxy(server.Port());
  // One whole conversation through the proxy, to find where the list lies.
  Run(proxy.Port(), Spool::kDefaultThreshold);
  // The replies ahead of the list are the same in each run, so this offset holds for the later
  // ones too.
  const size_t at = proxy.ToClient().find(list);
  ASSERT_NE(at, std::string::npos);
  for (size_t threshold : {Spool::kDefaultThreshold, kSmallThreshold}) {
    SCOPED_TRACE(threshold);
    // The uncut run above has filled the mirror; without this the check that it does not exist
    // would fail.
    fs::remove_all(Mirror());
    proxy.Inject(FaultProxy::Fault::Cut, FaultProxy::Direction::ToClient, at + list.size() / 2);
    EXPECT_EQ(Run(proxy.Port(), threshold),
              (std::vector<std::string>{"Pokrenuto sinkroniziranje projekta Projekt",
                                        "Connection Closed Gracefully."}));
    EXPECT_FALSE(fs::exists(Mirror()));
    // The uncut run did ask for files, so this check relies on ToServer() holding only the newest
    // conversation.
    EXPECT_EQ(proxy.ToServer().find("GetFile"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelmora
