// A full file system during a fetch: the project lives on a tmpfs of 1 MiB.
// The fetch that does not fit fails with the system's error in the event
// log, the file it would have replaced keeps its old bytes and time, no
// temporary file stays, and once there is room the next run converges. The
// first failed write ends the fetch: the rest of the content is not read
// and the connection is closed, so a server sending without end does not
// keep the disk full. Both with unnamed and with named temporary files.
#include <errno.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>

#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "faults/sync_fixture.h"
#include "platform/cp1250_literal.h"
#include "testsupport/fault_proxy.h"
#include "testsupport/sync_server_process.h"
#include "testsupport/temporary_file_modes.h"

namespace zelmora::testing {
namespace {

class FullDiskTest : public SyncFaultTest, public ::testing::WithParamInterface<TemporaryFileMode> {
 protected:
  void SetUp() override {
    SyncFaultTest::SetUp();
    if (!MirrorOnTmpfs("size=1m")) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    if (!mode_.Use(GetParam())) GTEST_SKIP() << "cannot refuse unnamed files here";
  }
  void TearDown() override {
    mode_.ExpectUsed();
    SyncFaultTest::TearDown();
  }
  void Grow() {
    ASSERT_EQ(::mount("zelmora-fault", Mount().c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0)
        << strerror(errno);
  }
  TemporaryFileModeChoice mode_;
};

TEST_P(FullDiskTest, FetchThatDoesNotFitLeavesTheOldFileAndNoTemporary) {
  WriteServerFile("a.bin", std::string(700 * 1024, 'a'), 3001);
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 2 izmjena"_cp1250);
  const Tree before = ReadTree(Mirror());
  const Times times_before = ReadTimes(Mirror());
  const TDateTime last_success = module_->LastSuccess;

  // A new file larger than the whole file system, then a replacement that
  // does not fit beside the file it replaces.
  WriteServerFile("a.bin", std::string(600 * 1024, 'b'), 201);
  WriteServerFile("huge.bin", std::string(3 * 1024 * 1024, 'h'), 203);
  for (const char* failing : {"huge.bin", "a.bin"}) {
    SCOPED_TRACE(failing);
    module_->Synchronize();
    EXPECT_EQ(NewestEvent(),
              "Cannot create file \"" + Mirror() + "/" + failing + "\". No space left on device");
    EXPECT_EQ(module_->LastSuccess.load(), last_success);
    EXPECT_EQ(ReadTree(Mirror()), before);
    EXPECT_EQ(ReadTimes(Mirror()), times_before);
    ExpectNoTemporaryLeft();
    ::unlink((Project() + "/huge.bin").c_str());
  }

  Grow();
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena"_cp1250);
  ExpectConverged();
}

// Bytes in use on the mirror's file system.
uint64_t UsedBytes(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_blocks - st.f_bfree) * st.f_frsize;
}

TEST_P(FullDiskTest, FirstFailedWriteEndsTheRunAtOnceAndClosesTheConnection) {
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  // Past the point where the disk is full the server's bytes stop coming
  // while the connection stays open: a client still reading the content
  // would wait there until its read time limit.
  FaultProxy proxy(server.Port());
  PointAt(proxy.Port());
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena"_cp1250);
  const uint64_t used_before = UsedBytes(Mirror());

  WriteServerFile("huge.bin", std::string(6 * 1024 * 1024, 'h'), 203);
  proxy.Inject(FaultProxy::Fault::Stall, FaultProxy::Direction::ToClient, 4 * 1024 * 1024);
  constexpr auto kReadLimit = std::chrono::seconds(60);
  module_->zeTCPClient->SetReadTimeout(kReadLimit);
  const auto started = std::chrono::steady_clock::now();
  module_->Synchronize();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(NewestEvent(),
            "Cannot create file \"" + Mirror() + "/huge.bin\". No space left on device");
  // Ended by the write error, not by the stall: well within the limit.
  EXPECT_LT(took, kReadLimit / 2);
  EXPECT_FALSE(module_->zeTCPClient->Connected());
  // No temporary, named or unnamed, holds the disk.
  ExpectNoTemporaryLeft();
  EXPECT_LE(UsedBytes(Mirror()), used_before + 64 * 1024);

  proxy.Heal();
  Grow();
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena"_cp1250);
  ExpectConverged();
}

INSTANTIATE_TEST_SUITE_P(, FullDiskTest, ::testing::ValuesIn(kTemporaryFileModes),
                         TemporaryFileModeName);

}  // namespace
}  // namespace zelmora::testing
