// The connection cut after every byte, in either direction, of one whole
// conversation that creates, replaces and deletes files and folders at
// several depths, with unnamed and with named temporary files. Whatever the
// cut interrupts, the mirror holds only whole files (the old or the new
// bytes), no temporary file, and no file whose time claims it is current
// while its bytes are not; the next run converges.
#include <filesystem>
#include <tuple>

#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "faults/sync_fixture.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "testsupport/fault_proxy.h"
#include "testsupport/sync_server_process.h"
#include "testsupport/temporary_file_modes.h"

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;
using Fault = FaultProxy::Fault;
using Direction = FaultProxy::Direction;

// One case per direction, so that the two halves can run side by side.
// And per form of temporary file: a temporary that a cut keeps is a visible
// name only in the named form.
class CutConversationTest
    : public SyncFaultTest,
      public ::testing::WithParamInterface<std::tuple<Direction, TemporaryFileMode>> {
 protected:
  void SetUp() override {
    SyncFaultTest::SetUp();
    if (!mode_.Use(std::get<1>(GetParam()))) GTEST_SKIP() << "cannot refuse unnamed files here";
  }
  void TearDown() override {
    mode_.ExpectUsed();
    SyncFaultTest::TearDown();
  }
  TemporaryFileModeChoice mode_;
};

TEST_P(CutConversationTest, EveryCutOfAnUpdatingConversationLeavesWholeFilesAndConverges) {
  // Two runs per cut position: where it can, keep the flush before the file
  // times off the shared disk.
  MirrorOnTmpfs("size=16m");
  MakeServerFolder("docs");
  MakeServerFolder("docs/sub");
  MakeServerFolder("old");
  MakeServerFolder("old/inner");
  WriteServerFile("docs/a.txt", "alpha, first", 5001);
  WriteServerFile("docs/sub/deep.txt", "deep", 5003);
  WriteServerFile("keep.txt", "unchanged", 5005);
  WriteServerFile("change.txt", "old and rather longer content", 5007);
  WriteServerFile("gone.txt", "to be deleted", 5009);
  WriteServerFile("old/x.txt", "x", 5011);
  WriteServerFile("old/inner/y.txt", "y", 5013);
  SyncServerProcess server(server_root_.Path());
  FaultProxy proxy(server.Port());
  PointAt(proxy.Port());
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 11 izmjena"_cp1250);
  const Tree old_tree = ReadTree(Mirror());
  const Times old_times = ReadTimes(Mirror());

  // The server's copy moves on: replaced, deleted and new files and folders.
  WriteServerFile("change.txt", "new", 301);
  WriteServerFile("docs/a.txt", "alpha, second and longer", 303);
  fs::remove(Project() + "/gone.txt");
  fs::remove_all(Project() + "/old");
  MakeServerFolder("new");
  MakeServerFolder("new/nested");
  WriteServerFile("new/nested/n.txt", "nested new", 305);
  WriteServerFile(Cp1250ToUtf8("new/čaša.txt"_cp1250), "", 307);
  WriteServerFile("docs/sub/second.txt", "second", 309);
  const Tree new_tree = ReadTree(Project());

  // One whole conversation, to learn its bytes.
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 9 izmjena"_cp1250);
  ExpectConverged();
  const uint64_t to_client = proxy.ToClient().size();
  const uint64_t to_server = proxy.ToServer().size();
  ASSERT_NE(proxy.ToServer().find("GetFile Projekt \\docs\\sub\\second.txt"), std::string::npos);
  RecordProperty("bytes_to_client", std::to_string(to_client));
  RecordProperty("bytes_to_server", std::to_string(to_server));
  ASSERT_NE(proxy.ToClient().find("update_file"), std::string::npos);
  ASSERT_NE(proxy.ToClient().find("delete_dir"), std::string::npos);

  const Direction direction = std::get<0>(GetParam());
  const uint64_t total = direction == Direction::ToClient ? to_client : to_server;
  for (uint64_t cut = 0; cut < total; ++cut) {
    SCOPED_TRACE((direction == Direction::ToClient ? "server to client, cut at "
                                                   : "client to server, cut at ") +
                 std::to_string(cut));
    RestoreMirror(old_tree, old_times);
    const TDateTime last_success = module_->LastSuccess;
    proxy.Inject(Fault::Cut, direction, cut);
    module_->Synchronize();
    const std::string error = NewestEvent();
    ASSERT_TRUE(error == "Connection Closed Gracefully." || error.rfind("Socket Error # ", 0) == 0)
        << error;
    EXPECT_EQ(module_->LastSuccess.load(), last_success);
    EXPECT_FALSE(module_->zeTCPClient->Connected());
    for (const auto& [relative, content] : ReadTree(Mirror())) {
      auto old_it = old_tree.find(relative);
      auto new_it = new_tree.find(relative);
      ASSERT_TRUE((old_it != old_tree.end() && old_it->second == content) ||
                  (new_it != new_tree.end() && new_it->second == content))
          << relative << " holds neither the old nor the new bytes: " << content;
    }
    ExpectNoFileClaimsToBeCurrentWrongly();
    ExpectNoTemporaryLeft();

    proxy.Heal();
    module_->Synchronize();
    ASSERT_GT(module_->LastSuccess.load(), last_success) << NewestEvent();
    ExpectConverged();
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothDirections, CutConversationTest,
    ::testing::Combine(::testing::Values(Direction::ToClient, Direction::ToServer),
                       ::testing::ValuesIn(kTemporaryFileModes)),
    [](const ::testing::TestParamInfo<std::tuple<Direction, TemporaryFileMode>>& info) {
      return std::string(std::get<0>(info.param) == Direction::ToClient ? "ServerToClient"
                                                                        : "ClientToServer") +
             TemporaryFileModeText(std::get<1>(info.param));
    });

}  // namespace
}  // namespace zelmora::testing
