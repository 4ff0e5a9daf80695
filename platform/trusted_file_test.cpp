#include "platform/trusted_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/unique_fd.h"
#include "testsupport/syscall_seam.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using testing::SyscallSeam;
using testing::SystemCall;
using testing::TempFolder;
using testing::WriteFileBytes;

constexpr size_t kLimit = 1000;

// Every state a steering file can be found in, with what is read of it.
TEST(TrustedFileTest, ReadsOnlyAPlainFileOfTheProgramsOwnAndSmallEnough) {
  TempFolder folder;
  WriteFileBytes(folder / "plain", "user:hash\n");
  WriteFileBytes(folder / "at the limit", std::string(kLimit, 'x'));
  WriteFileBytes(folder / "past the limit", std::string(kLimit + 1, 'x'));
  WriteFileBytes(folder / "group writable", "g");
  ASSERT_EQ(::chmod((folder / "group writable").c_str(), 0664), 0);
  WriteFileBytes(folder / "others may write", "o");
  ASSERT_EQ(::chmod((folder / "others may write").c_str(), 0606), 0);
  ASSERT_EQ(::symlink("plain", (folder / "link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (folder / "dangling").c_str()), 0);
  ::mkdir((folder / "folder").c_str(), 0755);
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  const bool other_owner = ProgramUser() == 0;  // only root can give a file away
  if (other_owner) {
    WriteFileBytes(folder / "someone else's", "s");
    ASSERT_EQ(::chown((folder / "someone else's").c_str(), 12345, 12345), 0);
  }
  using S = TrustedFileState;
  struct Case {
    const char* name;
    S state;
    std::string bytes;
  } cases[] = {
      {"plain", S::Read, "user:hash\n"},
      {"at the limit", S::Read, std::string(kLimit, 'x')},
      {"past the limit", S::TooLarge, ""},
      {"group writable", S::Writable, ""},
      {"others may write", S::Writable, ""},
      {"link", S::Link, ""},
      {"dangling", S::Link, ""},
      {"folder", S::NotRegular, ""},
      {"fifo", S::NotRegular, ""},
      {"missing", S::Missing, ""},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (other_owner) all.push_back({"someone else's", S::OtherOwner, ""});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    TrustedFile file = ReadTrustedFile(folder / c.name, kLimit);
    EXPECT_EQ(file.State, c.state);
    EXPECT_EQ(file.Bytes, c.bytes);
  }
}

// The folder counts as the file does: a file is taken only from a folder
// that nobody but the program's user (or root) could have filled, reached
// by a path that nobody else could have bent.
TEST(TrustedFileTest, ReadsOnlyFromAFolderOfTheProgramsOwnReachedSafely) {
  TempFolder base;
  const auto folder_with_file = [&](const std::string& name, mode_t mode) {
    const std::string folder = base / name;
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    WriteFileBytes(folder + "/webusers", "user:hash\n");
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    return folder;
  };
  folder_with_file("own", 0755);
  folder_with_file("group writable", 0770);
  folder_with_file("everyone's", 01777);
  // A link to a good folder, in a folder that everyone may write.
  folder_with_file("open", 0777);
  ASSERT_EQ(::symlink((base / "own").c_str(), (base / "open/swappable").c_str()), 0);
  WriteFileBytes(base / "plain file", "x");
  const bool other_owner = ProgramUser() == 0;  // only root can give a folder away
  if (other_owner) {
    ASSERT_EQ(::chown(folder_with_file("someone else's", 0755).c_str(), 12345, 0), 0);
  }
  using S = TrustedFileState;
  struct Case {
    std::string folder;
    S state;
  };
  std::vector<Case> cases = {
      {"own", S::Read},
      {"group writable", S::Writable},
      {"everyone's", S::Writable},
      {"open/swappable", S::Unsafe},
      {"plain file", S::NotRegular},
  };
  if (other_owner) cases.push_back({"someone else's", S::OtherOwner});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TrustedFile file = ReadTrustedFile(base / c.folder + "/webusers", kLimit);
    EXPECT_EQ(file.State, c.state);
    EXPECT_EQ(file.InFolder, c.state != S::Read);
    EXPECT_EQ(file.Bytes, c.state == S::Read ? "user:hash\n" : "");
  }
  // A folder that is not there holds no file.
  EXPECT_EQ(ReadTrustedFile(base / "none/webusers", kLimit).State, S::Missing);
}

// A FIFO or a device is never opened: opening one can wait for a writer, or
// act. Seen by the open event of the entry itself.
TEST(TrustedFileTest, AFifoIsNeverOpened) {
  TempFolder folder;
  const std::string fifo = folder / "webusers";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  UniqueFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(events.Get(), 0);
  ASSERT_GE(::inotify_add_watch(events.Get(), fifo.c_str(), IN_OPEN), 0);
  EXPECT_EQ(ReadTrustedFile(fifo, kLimit).State, TrustedFileState::NotRegular);
  char buffer[sizeof(inotify_event) + 256];
  EXPECT_LT(::read(events.Get(), buffer, sizeof buffer), 0) << "the FIFO was opened";
}

// The entry may be replaced between the look and the open. A FIFO put there
// then is refused by what was opened, and the open does not wait for a
// writer: the swap is made while the open is held in the kernel
// (testsupport/syscall_seam.h), and the reader runs on a thread of its own
// so that an open that does wait is seen, and then released, not hung on.
TEST(TrustedFileTest, AFifoSwappedInBeforeTheOpenIsRefusedWithoutWaiting) {
  TempFolder folder;
  const std::string path = folder / "webusers";
  const std::string fifo = folder / "fifo";
  WriteFileBytes(path, "user:hash\n");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<int> swaps{0};
  // On the seam's thread, while the reader's open waits; rename is not held.
  SyscallSeam seam([&](const SystemCall& call) {
    if (!testing::OpensWithoutFollowing(call) || !testing::IsOwnThread(call.Thread)) return 0;
    if (testing::ArgumentText(call, 1) != "webusers") return 0;
    if (::rename(fifo.c_str(), path.c_str()) == 0) ++swaps;
    return 0;
  });
  if (!seam.Active()) GTEST_SKIP() << "no seccomp filter can be installed here";

  Mutex mutex;
  CondVar returned_changed;
  bool returned = false;  // guarded by mutex
  TrustedFile file;       // written by the reader before `returned`
  std::thread reader([&] {
    TrustedFile read = ReadTrustedFile(path, kLimit);
    const MutexLock lock(mutex);
    file = std::move(read);
    returned = true;
    returned_changed.NotifyAll();
  });
  bool waited = false;
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MutexLock lock(mutex);
    while (!returned && !waited) waited = !returned_changed.WaitUntil(mutex, deadline) && !returned;
  }
  if (waited) {
    // A writer's open ends a reader's wait for one, even when it closes at once.
    const UniqueFd writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_GE(writer.Get(), 0) << "the reader is held by something else";
  }
  reader.join();

  EXPECT_FALSE(waited) << "ReadTrustedFile waited 10 s for a writer of the FIFO";
  ASSERT_EQ(swaps.load(), 1) << "the open was not held, so nothing was swapped in";
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(file.State, TrustedFileState::NotRegular);
  EXPECT_EQ(file.Bytes, "");
}

// The limit holds for what is read, not only for the size the file shows:
// it may grow meanwhile, and the files of /proc show 0 whatever they hold.
TEST(TrustedFileTest, AFileHoldingMoreThanItsSizeShowsIsHeldToTheLimit) {
  const std::string path = "/proc/self/status";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 0);
  TrustedFile whole = ReadTrustedFile(path, 1 << 20);
  ASSERT_EQ(whole.State, TrustedFileState::Read);
  ASSERT_GT(whole.Bytes.size(), 100u);
  TrustedFile cut = ReadTrustedFile(path, 100);
  EXPECT_EQ(cut.State, TrustedFileState::TooLarge);
  EXPECT_EQ(cut.Bytes, "");
}

}  // namespace
}  // namespace zelmora
