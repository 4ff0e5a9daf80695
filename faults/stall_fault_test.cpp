// The server stalling: it stops sending (or stops receiving) in the middle
// of a conversation and keeps the connection open. The client's read time
// limit ends the run like a lost connection: the event log says "Read timed
// out.", the connection is closed, nothing half-written stays (unnamed or
// named temporary), and the next run converges.
#include <filesystem>

#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "faults/sync_fixture.h"
#include "platform/cp1250_literal.h"
#include "testsupport/fault_proxy.h"
#include "testsupport/sync_server_process.h"
#include "testsupport/temporary_file_modes.h"

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;
using Fault = FaultProxy::Fault;
using Direction = FaultProxy::Direction;

class StallTest : public SyncFaultTest, public ::testing::WithParamInterface<TemporaryFileMode> {
 protected:
  void SetUp() override {
    SyncFaultTest::SetUp();
    if (!mode_.Use(GetParam())) GTEST_SKIP() << "cannot refuse unnamed files here";
  }
  void TearDown() override {
    mode_.ExpectUsed();
    SyncFaultTest::TearDown();
  }
  TemporaryFileModeChoice mode_;
};

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

TEST_P(StallTest, ReadTimeLimitEndsTheRunAndTheNextRunConverges) {
  MirrorOnTmpfs("size=16m");  // where it can: no flushes of the shared disk
  MakeServerFolder("d");
  WriteServerFile("d/big.bin", Pattern(300000, 1), 4001);
  WriteServerFile("small.txt", "small", 4003);
  SyncServerProcess server(server_root_.Path());
  FaultProxy proxy(server.Port());
  PointAt(proxy.Port());
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 3 izmjena"_cp1250);
  const Tree old_tree = ReadTree(Mirror());
  const Times old_times = ReadTimes(Mirror());

  // The server's copy changes; one clean conversation shows where its parts
  // lie on the wire.
  const std::string new_big = Pattern(400000, 2);
  WriteServerFile("d/big.bin", new_big, 201);
  WriteServerFile("d/new.txt", "new", 203);
  module_->Synchronize();
  ExpectConverged();
  const std::string down = proxy.ToClient();
  const std::string up = proxy.ToServer();
  const size_t task_list = down.find("<xml>");
  const size_t content = down.find(new_big.substr(0, 64));
  ASSERT_NE(task_list, std::string::npos);
  ASSERT_NE(content, std::string::npos);
  ASSERT_NE(up.find("GetFile"), std::string::npos);

  struct Case {
    const char* what;
    Direction direction;
    uint64_t after;
  };
  const Case cases[] = {
      {"before the greeting", Direction::ToClient, 0},
      {"inside the greeting", Direction::ToClient, 2},
      {"inside the task list", Direction::ToClient, task_list + 20},
      {"inside a file's content", Direction::ToClient, content + new_big.size() / 2},
      {"server stops reading the snapshot", Direction::ToServer, up.find("<xml>") + 10},
      {"server stops reading before GetFile", Direction::ToServer, up.find("GetFile")},
  };
  module_->zeTCPClient->SetReadTimeout(std::chrono::milliseconds(300));
  module_->zeTCPClient->SetSlowReplyTimeout(std::chrono::milliseconds(300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreMirror(old_tree, old_times);
    const TDateTime last_success = module_->LastSuccess;
    proxy.Inject(Fault::Stall, c.direction, c.after);
    module_->Synchronize();
    EXPECT_EQ(NewestEvent(), "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
    EXPECT_EQ(module_->LastSuccess.load(), last_success);
    EXPECT_FALSE(module_->zeTCPClient->Connected());
    // The stalled file is the old one, whole, with its old time.
    EXPECT_EQ(ReadFileBytes(Mirror() + "/d/big.bin"), old_tree.at("d/big.bin"));
    EXPECT_EQ(ReadTimes(Mirror()).at("d/big.bin"), old_times.at("d/big.bin"));
    EXPECT_EQ(TemporaryFilesBelow(Mirror()), std::vector<std::string>{});
    ExpectNoTemporaryLeft();
    ExpectNoFileClaimsToBeCurrentWrongly();

    proxy.Heal();
    module_->Synchronize();
    EXPECT_EQ(NewestEvent().rfind("Sinkronizacija projekta Projekt završena, "_cp1250, 0), 0u)
        << NewestEvent();
    ExpectConverged();
  }
}

INSTANTIATE_TEST_SUITE_P(, StallTest, ::testing::ValuesIn(kTemporaryFileModes),
                         TemporaryFileModeName);

}  // namespace
}  // namespace zelmora::testing
