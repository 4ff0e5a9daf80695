// The order that makes a written file's time trustworthy: its file system is
// flushed (syncfs) before the time is set, and where the flush fails the
// time stays unset, so that the next run fetches the file again. A power
// cut cannot be staged here (the page cache survives every kill), so the
// system calls of a real run are watched and the flush's answer is chosen
// (testsupport/syscall_seam.h).
#include <errno.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <filesystem>
#include <vector>

#include "eventlog/event_log.h"
#include "faults/sync_fixture.h"
#include "platform/cp1250_literal.h"
#include "platform/mutex.h"
#include "testsupport/sync_server_process.h"
#include "testsupport/syscall_seam.h"

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;

// syncfs and utimensat of this process, in the order they were made, with
// the file system (and, for utimensat, the file) they were made on.
class DurabilityRecorder {
 public:
  struct Call {
    bool Flush;  // syncfs; else utimensat
    dev_t Device;
    ino_t File;
    int Result;
  };

  // `flush_error`: the errno value every flush fails with (0: none).
  explicit DurabilityRecorder(int flush_error = 0)
      : seam_([this, flush_error](const SystemCall& call) { return Record(call, flush_error); }) {}
  bool Active() const { return seam_.Active(); }
  std::vector<Call> Calls() {
    const MutexLock lock(mutex_);
    return calls_;
  }

 private:
  int Record(const SystemCall& call, int flush_error) {
    if (!IsOwnThread(call.Thread) || call.Number == __NR_openat) return 0;
    const bool flush = call.Number == __NR_syncfs;
    struct stat st {};
    const int fd = static_cast<int>(call.Args[0]);
    const auto* name = reinterpret_cast<const char*>(call.Args[1]);
    const int found = flush || name == nullptr
                          ? ::fstat(fd, &st)
                          : ::fstatat(fd, name, &st, static_cast<int>(call.Args[3]));
    if (found != 0) return 0;
    const MutexLock lock(mutex_);
    calls_.push_back({flush, st.st_dev, st.st_ino, flush ? flush_error : 0});
    return flush ? flush_error : 0;
  }

  Mutex mutex_;
  std::vector<Call> calls_ GUARDED_BY(mutex_);
  SyscallSeam seam_;
};

class DurabilityTest : public SyncFaultTest {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // The recorder reads the descriptor of a call its thread holds stopped in
    // the kernel; ThreadSanitizer cannot see that the caller waits for it and
    // reports the caller's later close as a race.
    GTEST_SKIP() << "the seam's ordering is invisible to ThreadSanitizer";
#endif
    SyncFaultTest::SetUp();
  }
};

// The files below the mirror, by inode.
std::vector<std::pair<std::string, struct stat>> FilesBelow(const std::string& root) {
  std::vector<std::pair<std::string, struct stat>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (entry.is_regular_file() && ::stat(entry.path().c_str(), &st) == 0)
      files.emplace_back(fs::relative(entry.path(), root).string(), st);
  }
  return files;
}

TEST_F(DurabilityTest, EveryFileSystemIsFlushedBeforeTheTimesOfItsFilesAreSet) {
  MakeServerFolder("a");
  MakeServerFolder("a/b");
  WriteServerFile("top.txt", "top", 3001);
  WriteServerFile("a/one.txt", "one", 3003);
  WriteServerFile("a/b/two.txt", "two", 3005);
  WriteServerFile("a/b/three.txt", std::string(100000, '3'), 3007);
  // A second file system below the first where the machine allows one: the
  // files of "a" and below are flushed by a flush of their own.
  const std::string second = Mirror() + "/a";
  ::mkdir(Mirror().c_str(), 0755);
  ::mkdir(second.c_str(), 0755);
  const bool two_file_systems =
      ::mount("zelmora-fault", second.c_str(), "tmpfs", 0, "size=4m") == 0;
  const struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{two_file_systems ? second : std::string()};
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  DurabilityRecorder recorder;
  if (!recorder.Active()) GTEST_SKIP() << "cannot watch system calls here";
  module_->Synchronize();
  ASSERT_EQ(NewestEvent().rfind("Sinkronizacija projekta Projekt završena, "_cp1250, 0), 0u)
      << NewestEvent();
  ExpectConverged();

  const std::vector<DurabilityRecorder::Call> calls = recorder.Calls();
  for (const auto& [relative, st] : FilesBelow(Mirror())) {
    SCOPED_TRACE(relative);
    bool flushed = false;
    bool timed = false;
    for (const auto& call : calls) {
      if (call.Flush && call.Device == st.st_dev && call.Result == 0) flushed = true;
      if (!call.Flush && call.Device == st.st_dev && call.File == st.st_ino) {
        EXPECT_TRUE(flushed) << "time set before its file system was flushed";
        timed = true;
      }
    }
    EXPECT_TRUE(timed) << "no time set";
  }
  struct stat top {
  }, one{};
  ASSERT_EQ(::stat((Mirror() + "/top.txt").c_str(), &top), 0);
  ASSERT_EQ(::stat((second + "/one.txt").c_str(), &one), 0);
  EXPECT_EQ(top.st_dev != one.st_dev, two_file_systems);
  if (!two_file_systems) GTEST_SKIP() << "checked on one file system only: cannot mount a tmpfs";
}

TEST_F(DurabilityTest, AFailedFlushLeavesTheTimesUnsetAndTheNextRunFetchesAgain) {
  MakeServerFolder("a");
  WriteServerFile("top.txt", "top", 3001);
  WriteServerFile("a/one.txt", "one", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  {
    DurabilityRecorder recorder(EIO);
    if (!recorder.Active()) GTEST_SKIP() << "cannot watch system calls here";
    module_->Synchronize();
    EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 3 izmjena"_cp1250);
    bool flushed = false;
    for (const auto& call : recorder.Calls()) flushed = flushed || call.Flush;
    EXPECT_TRUE(flushed);
  }
  // The bytes are there, but no file claims to be the server's.
  EXPECT_EQ(ReadTree(Mirror()), ReadTree(Project()));
  const Times server_times = ReadTimes(Project());
  for (const auto& [relative, time] : ReadTimes(Mirror()))
    EXPECT_NE(time, server_times.at(relative) & ~time_t{1}) << relative;

  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 2 izmjena"_cp1250);
  ExpectConverged();
}

}  // namespace
}  // namespace zelmora::testing
