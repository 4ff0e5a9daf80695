// A full file system during a fetch: the project lives on a tmpfs of 1 MiB.
// The fetch that does not fit fails with the system's error in the event
// log, the file it would have replaced keeps its old bytes and time, no
// temporary file stays, and once there is room the next run converges.
#include <errno.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "eventlog/event_log.h"
#include "faults/sync_fixture.h"
#include "testsupport/sync_server_process.h"

namespace zelmora::testing {
namespace {

class FullDiskTest : public SyncFaultTest {
 protected:
  void SetUp() override {
    SyncFaultTest::SetUp();
    if (!MirrorOnTmpfs("size=1m")) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  void Grow() {
    ASSERT_EQ(::mount("zelmora-fault", Mount().c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0)
        << strerror(errno);
  }
};

TEST_F(FullDiskTest, FetchThatDoesNotFitLeavesTheOldFileAndNoTemporary) {
  WriteServerFile("a.bin", std::string(700 * 1024, 'a'), 3001);
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 2 izmjena");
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
    EXPECT_EQ(NewestEvent(), "Cannot create file \"" + Mirror() + "/" + failing +
                                 "\". No space left on device");
    EXPECT_EQ(module_->LastSuccess.load(), last_success);
    EXPECT_EQ(ReadTree(Mirror()), before);
    EXPECT_EQ(ReadTimes(Mirror()), times_before);
    EXPECT_EQ(TemporaryFilesBelow(Mirror()), std::vector<std::string>{});
    ::unlink((Project() + "/huge.bin").c_str());
  }

  Grow();
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena");
  ExpectConverged();
}

}  // namespace
}  // namespace zelmora::testing
