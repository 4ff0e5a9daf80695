// Whole-file reading and atomic replacement, on real files, with real
// failures: a missing folder, a folder in the way of the rename, and a write
// cut short by the file size limit.
#include "platform/file_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "testsupport/folder_contents.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

using testing::EntryNames;

std::string EveryByte() {
  std::string bytes;
  for (int i = 0; i < 3 * 256; ++i) bytes += static_cast<char>(i % 256);
  return bytes;
}

TEST(FileIoTest, ReadsAndReplacesEveryByteUnchanged) {
  TempFolder folder;
  const std::string path = folder / "file";
  ReplaceFileContents(path, EveryByte());
  EXPECT_EQ(ReadWholeFile(path), EveryByte());
  ReplaceFileContents(path, "short");
  EXPECT_EQ(ReadWholeFile(path), "short");
  ReplaceFileContents(path, "");
  EXPECT_EQ(ReadWholeFile(path), "");
  EXPECT_THAT(EntryNames(folder.Path()), ::testing::ElementsAre("file"));
}

TEST(FileIoTest, MissingFileMessageNamesThePath) {
  TempFolder folder;
  EXPECT_THAT([&] { ReadWholeFile(folder / "none"); },
              ::testing::ThrowsMessage<Exception>(::testing::StrEq(
                  "Cannot open file \"" + folder / "none" + "\". No such file or directory")));
}

TEST(FileIoTest, ReplacementKeepsTheOldModeAndANewFileFollowsTheUmask) {
  TempFolder folder;
  const std::string old_file = folder / "old";
  WriteFileBytes(old_file, "x");
  ::chmod(old_file.c_str(), 0640);
  ReplaceFileContents(old_file, "y");
  struct stat st;
  ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Except a right of others to write, which the new file never gets.
  ::chmod(old_file.c_str(), 0666);
  ReplaceFileContents(old_file, "w");
  ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  mode_t mask = ::umask(022);
  ReplaceFileContents(folder / "new", "z");
  ::umask(mask);
  ASSERT_EQ(::stat((folder / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Nothing is written through a link: the link in the file's place is
// replaced by the new file, and what it led to stays as it was.
TEST(FileIoTest, ALinkIsReplacedNeverWrittenThrough) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  WriteFileBytes(folder / "real/file", "old");
  ::chmod((folder / "real/file").c_str(), 0600);
  std::filesystem::create_symlink(folder / "real/file", folder / "link");
  ReplaceFileContents(folder / "link", "new");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
  EXPECT_EQ(ReadFileBytes(folder / "link"), "new");
  EXPECT_EQ(ReadFileBytes(folder / "real/file"), "old");
  EXPECT_THAT(EntryNames(folder / "real"), ::testing::ElementsAre("file"));
  // Nor does the link lend the new file its target's mode.
  struct stat st;
  ASSERT_EQ(::stat((folder / "link").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 07777, 0600u);
}

TEST(FileIoTest, FailedReplacementLeavesNothingBehind) {
  TempFolder folder;
  // The folder does not exist: nothing is created, not even the folder.
  EXPECT_THAT(
      [&] { ReplaceFileContents(folder / "missing/file", "x"); },
      ::testing::ThrowsMessage<Exception>(::testing::StrEq(
          "Cannot create file \"" + folder / "missing/file" + "\". No such file or directory")));
  EXPECT_THAT(EntryNames(folder.Path()), ::testing::IsEmpty());

  // A non-empty folder stands where the file should go: the rename fails
  // after the content was written, and the temporary file goes away.
  std::filesystem::create_directories(folder / "busy/inside");
  EXPECT_THROW(ReplaceFileContents(folder / "busy", "x"), Exception);
  EXPECT_THAT(EntryNames(folder.Path()), ::testing::ElementsAre("busy"));
  EXPECT_THAT(EntryNames(folder / "busy"), ::testing::ElementsAre("inside"));
}

TEST(FileIoDeathTest, WriteCutShortKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder / "file";
  WriteFileBytes(path, "old content");
  // The file size limit makes the kernel refuse the write past 100 bytes,
  // as a full disk would.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
          ReplaceFileContents(path, std::string(4096, 'n'));
          std::fprintf(stderr, "written\n");
        } catch (const Exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Error writing file \".*/file\". File too large");
  EXPECT_EQ(ReadFileBytes(path), "old content");
  EXPECT_THAT(EntryNames(folder.Path()), ::testing::ElementsAre("file"));
}

}  // namespace
}  // namespace zelmora
