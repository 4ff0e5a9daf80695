// The project folder taken away during a run: removed, or made read-only
// (immutable, since the tests run as root and root ignores mode bits), while
// the client is at the next file's content. The file cannot be put in place, the
// event log gives the system's reason, and once the folder is usable again
// the next run removes any temporary file left behind and converges.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "eventlog/event_log.h"
#include "faults/sync_fixture.h"
#include "platform/cp1250_literal.h"
#include "testsupport/fault_proxy.h"
#include "testsupport/sync_server_process.h"

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;

// Sets or clears the immutable attribute; the errno value, or 0.
int SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int error = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  ::close(fd);
  return error;
}

// Blocks until `path` exists (10 s at most): the client has put that file in
// place and goes on with the next.
void AwaitFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class ProjectFolderTest : public SyncFaultTest {
 protected:
  void SetUp() override {
    SyncFaultTest::SetUp();
    MakeServerFolder("sub");
    WriteServerFile("a.txt", "a", 2001);
    WriteServerFile("sub/b.txt", "b", 2003);
    WriteServerFile("sub/c.txt", "c", 2005);
  }
  void TearDown() override {
    if (immutable_) SetImmutable(immutable_path_, false);
    SyncFaultTest::TearDown();
  }
  bool immutable_ = false;
  std::string immutable_path_;
};

TEST_F(ProjectFolderTest, RemovedDuringARun) {
  SyncServerProcess server(server_root_.Path());
  FaultProxy proxy(server.Port());
  PointAt(proxy.Port());
  // Held back: the reply with b.txt, until a.txt is in place. Whether the
  // client has opened b.txt's temporary file by then or not, it cannot put
  // b.txt in place.
  proxy.OnServerText("203", 2, [this] {
    AwaitFile(Mirror() + "/a.txt");
    fs::remove_all(Mirror());
  });
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(),
            "Cannot create file \"" + Mirror() + "/sub/b.txt\". No such file or directory");
  EXPECT_EQ(module_->LastSuccess.load(), 0);
  EXPECT_FALSE(fs::exists(Mirror()));

  proxy.OnServerText("", 0, {});
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 4 izmjena"_cp1250);
  ExpectConverged();
}

TEST_F(ProjectFolderTest, MadeReadOnlyDuringARun) {
  SyncServerProcess server(server_root_.Path());
  FaultProxy proxy(server.Port());
  PointAt(proxy.Port());
  immutable_path_ = Mirror() + "/sub";
  // Set on the proxy's thread; read here once the run is over, an order that
  // passes through the sockets, where ThreadSanitizer cannot see it.
  std::atomic<int> hook_error{0};
  proxy.OnServerText("203", 2, [&] {
    AwaitFile(Mirror() + "/a.txt");
    hook_error = SetImmutable(immutable_path_, true);
    immutable_ = hook_error == 0;
  });
  module_->Synchronize();
  const int error = hook_error;
  if (error == ENOTTY || error == EOPNOTSUPP)
    GTEST_SKIP() << "no immutable attribute on this file system";
  ASSERT_EQ(error, 0) << strerror(error);
  EXPECT_EQ(NewestEvent(),
            "Cannot create file \"" + Mirror() + "/sub/b.txt\". Operation not permitted");
  EXPECT_EQ(module_->LastSuccess.load(), 0);
  EXPECT_FALSE(fs::exists(Mirror() + "/sub/b.txt"));
  // The file that was written before is whole, with its time.
  ExpectNoFileClaimsToBeCurrentWrongly();
  EXPECT_EQ(ReadFileBytes(Mirror() + "/a.txt"), "a");

  // The temporary file had no name in the folder: nothing is left behind,
  // even where the folder refuses every removal.
  EXPECT_EQ(TemporaryFilesBelow(Mirror()), std::vector<std::string>{});

  // Still read-only: the same failure again, the rest untouched.
  proxy.OnServerText("", 0, {});
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(),
            "Cannot create file \"" + Mirror() + "/sub/b.txt\". Operation not permitted");
  EXPECT_EQ(TemporaryFilesBelow(Mirror()), std::vector<std::string>{});

  // Writable again: the folder converges.
  ASSERT_EQ(SetImmutable(immutable_path_, false), 0);
  immutable_ = false;
  const int32_t events = EventCount();
  module_->Synchronize();
  EXPECT_EQ(
      EventsSince(events),
      (std::vector<std::string>{"Pokrenuto sinkroniziranje projekta Projekt",
                                "Sinkronizacija projekta Projekt završena, 2 izmjena"_cp1250}));
  ExpectConverged();
}

}  // namespace
}  // namespace zelmora::testing
