// The temporary file a fetched file is written through: the target is the
// old file or the whole new one, and nothing else is ever left in the folder.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "testsupport/folder_contents.h"
#include "testsupport/temp_folder.h"
#include "testsupport/temporary_file_modes.h"
#include "testsupport/without_unnamed_files.h"

namespace zelmora {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

using testing::EntryNames;

UniqueFd OpenDir(const std::string& path) {
  return UniqueFd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

TEST(TemporaryFile, PutsTheWholeFileInPlaceAndLeavesNothingElse) {
  TempFolder temp;
  WriteFileBytes(temp / "old", "old bytes");
  struct stat before;
  ASSERT_EQ(stat((temp / "old").c_str(), &before), 0);
  UniqueFd folder = OpenDir(temp.Path());
  for (const char* name : {"new", "old"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> names = EntryNames(temp.Path());
    TemporaryFile file(folder.Get());
    ASSERT_TRUE(file.Ok()) << file.Error();
    const std::string content(200000, name[0]);
    file.Write(content.data(), content.size());
    // Until the commit the target is untouched and no other name appears.
    EXPECT_EQ(EntryNames(temp.Path()), names);
    EXPECT_EQ(file.Commit(name), 0);
    EXPECT_EQ(ReadFileBytes(temp / name), content);
  }
  EXPECT_EQ(EntryNames(temp.Path()), (std::vector<std::string>{"new", "old"}));
  struct stat after;
  ASSERT_EQ(stat((temp / "old").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced in one step, not rewritten
}

// In both forms: an unnamed file vanishes by itself, a named one only when
// it is removed.
class TemporaryFileFailure : public ::testing::TestWithParam<testing::TemporaryFileMode> {
 protected:
  void SetUp() override {
    if (!mode_.Use(GetParam())) GTEST_SKIP() << "cannot refuse unnamed files here";
  }
  void TearDown() override { mode_.ExpectUsed(); }
  testing::TemporaryFileModeChoice mode_;
};

TEST_P(TemporaryFileFailure, LeavesTheTargetAndTheFolderAsTheyWere) {
  TempFolder temp;
  std::filesystem::create_directory(temp / "sub");
  WriteFileBytes(temp / "sub/keep", "kept");
  UniqueFd sub = OpenDir(temp / "sub");
  {
    TemporaryFile abandoned(sub.Get());
    abandoned.Write("xyz", 3);
  }  // destroyed without a commit
  EXPECT_EQ(EntryNames(temp / "sub"), std::vector<std::string>{"keep"});

  TemporaryFile into_nothing(-1);
  EXPECT_FALSE(into_nothing.Ok());
  EXPECT_EQ(into_nothing.Error(), EBADF);

  // Put in place of a folder: the commit fails and the file goes.
  std::filesystem::create_directory(temp / "sub/dir");
  TemporaryFile over_folder(sub.Get());
  over_folder.Write("xyz", 3);
  EXPECT_NE(over_folder.Commit("dir"), 0);
  EXPECT_EQ(EntryNames(temp / "sub"), (std::vector<std::string>{"dir", "keep"}));

  TemporaryFile orphan(sub.Get());
  orphan.Write("xyz", 3);
  std::filesystem::remove_all(temp / "sub");
  EXPECT_EQ(orphan.Commit("keep"), ENOENT);
  EXPECT_TRUE(EntryNames(temp.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(, TemporaryFileFailure, ::testing::ValuesIn(testing::kTemporaryFileModes),
                         testing::TemporaryFileModeName);

TEST(TemporaryFile, OnlyOurOwnLeftoversCountAsLeftTemporaries) {
  TempFolder temp;
  const std::string ours = testing::LeaveTemporaryFile(temp.Path());
  ASSERT_TRUE(IsTemporaryFileName(ours)) << ours;
  WriteFileBytes(temp / ".zelmora-Usr123.tmp", "a user's file");
  std::filesystem::create_directory(temp / ".zelmora-Dir123.tmp");
  std::filesystem::create_symlink(ours, temp / ".zelmora-Lnk123.tmp");
  std::filesystem::copy_file(temp / ours, temp / ".zelmora-Cpy123.tmp");  // cp drops the tag
  UniqueFd folder = OpenDir(temp.Path());
  EXPECT_TRUE(IsLeftTemporaryFile(folder.Get(), ours));
  for (const char* name : {".zelmora-Usr123.tmp", ".zelmora-Dir123.tmp", ".zelmora-Lnk123.tmp",
                           ".zelmora-Cpy123.tmp", ".zelmora-Gon123.tmp"})
    EXPECT_FALSE(IsLeftTemporaryFile(folder.Get(), name)) << name;
  // The tag alone is not enough either: the name must be ours too.
  std::filesystem::rename(temp / ours, temp / "renamed.tmp");
  EXPECT_FALSE(IsLeftTemporaryFile(folder.Get(), "renamed.tmp"));
}

// A file put in place under a temporary's name (a server's file called so)
// must not carry our tag, whether it was written unnamed or named, new or
// over an older file, or the next scan would delete it.
TEST(TemporaryFile, TheFilePutInPlaceIsNeverTagged) {
  TempFolder temp;
  UniqueFd folder = OpenDir(temp.Path());
  auto write = [&folder](const std::string& name, const std::string& content) {
    TemporaryFile file(folder.Get());
    file.Write(content.data(), content.size());
    return file.Commit(name) == 0;
  };
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    const std::string name = unnamed ? ".zelmora-Srv001.tmp" : ".zelmora-Srv002.tmp";
    for (const char* content : {"new", "replaced"}) {
      if (unnamed)
        ASSERT_TRUE(write(name, content));
      else
        ASSERT_TRUE(testing::InChildWithoutUnnamedFiles([&] { return write(name, content); }));
      EXPECT_EQ(ReadFileBytes(temp / name), content);
      EXPECT_FALSE(IsLeftTemporaryFile(folder.Get(), name));
    }
  }
  EXPECT_EQ(EntryNames(temp.Path()),
            (std::vector<std::string>{".zelmora-Srv001.tmp", ".zelmora-Srv002.tmp"}));
}

}  // namespace
}  // namespace zelmora
