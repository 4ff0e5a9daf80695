// Walking to a folder without being led by another user: one tree with
// folders and links of root's and of two users (uids 1001 and 1002, no
// accounts needed; the tests run as root), and a table of walks through it.
#include "platform/safe_chase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

constexpr uid_t kAlice = 1001;
constexpr uid_t kBob = 1002;

class SafeChaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "the tree needs other users' folders";
    Folder("sys", 0, 0755);
    Folder("sys/alice", kAlice, 0755);
    Folder("sys/alice/Projekti", kAlice, 0755);
    Folder("sys/alice/Projekti/made-by-root", 0, 0755);
    Folder("sys/alice/Projekti/bobs", kBob, 0755);
    Folder("sys/bob", kBob, 0755);
    Folder("sys/bob/Documents", kBob, 0700);
    Folder("open", 0, 0777);
    Folder("group", 0, 0775);
    Folder("sys/target", 0, 0755);
    testing::WriteFileBytes(t_ / "sys/file", "x");
    Link("sys/alice/proj", "../bob/Documents", kAlice);
    Link("sys/alice/own", "Projekti", kAlice);
    Link("sys/admin", "alice/Projekti", 0);
    Link("sys/admin-abs", t_ / "sys/alice/Projekti", 0);
    Link("sys/alice-link-in-root-folder", "alice/Projekti", kAlice);
    Link("open/link", t_ / "sys/target", 0);
    Link("group/link", t_ / "sys/target", 0);
    Link("sys/loop-a", "loop-b", 0);
    Link("sys/loop-b", "loop-a", 0);
    Link("sys/dangling", "nowhere/deeper", 0);
    // A chain of links: chain-N leads through N links to the target.
    Link("sys/chain-1", "target", 0);
    for (int n = 2; n <= kMaxChaseLinks + 1; ++n) {
      Link("sys/chain-" + std::to_string(n), "chain-" + std::to_string(n - 1), 0);
    }
  }

  void Folder(const std::string& relative, uid_t owner, mode_t mode) {
    const std::string path = t_ / relative;
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << relative;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << relative;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << relative;
  }
  void Link(const std::string& relative, const std::string& target, uid_t owner) {
    const std::string path = t_ / relative;
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << relative;
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << relative;
  }
  bool SameObject(int fd, const std::string& relative) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat((t_ / relative).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }

  testing::TempFolder t_;
};

TEST_F(SafeChaseTest, RefusesStepsIntoOtherUsersAndLinksOthersMaySwap) {
  using Kind = ChaseRefusal::Kind;
  struct Case {
    std::string path;   // below the temporary folder
    int error;          // 0: reached
    std::string lands;  // reached: the folder; refused: the component named
    Kind why = Kind::None;
    uid_t from = 0, to = 0;
  } cases[] = {
      // A user's own folder, and root's folders inside it, may be reached.
      {"sys/alice/Projekti", 0, "sys/alice/Projekti"},
      {"sys/alice/Projekti/made-by-root", 0, "sys/alice/Projekti/made-by-root"},
      // Links an admin made in root's folders, relative and absolute.
      {"sys/admin", 0, "sys/alice/Projekti"},
      {"sys/admin-abs/made-by-root", 0, "sys/alice/Projekti/made-by-root"},
      // ".." steps through root's folders; alice's folder up into root's.
      {"sys/alice/Projekti/../../bob/./Documents", 0, "sys/bob/Documents"},
      {"sys/chain-40", 0, "sys/target"},
      // alice's link into bob's folder: refused at the link itself.
      {"sys/alice/proj", ENOLINK, "sys/alice/proj", Kind::WritableFolder, kAlice, kAlice},
      {"sys/alice/proj/sub", ENOLINK, "sys/alice/proj", Kind::WritableFolder, kAlice, kAlice},
      // Even a link of alice's to her own folder: she may swap it any time.
      {"sys/alice/own", ENOLINK, "sys/alice/own", Kind::WritableFolder, kAlice, kAlice},
      // From alice's folder into bob's, also behind an admin's link.
      {"sys/alice/Projekti/bobs", ENOLINK, "sys/alice/Projekti/bobs", Kind::OtherUser, kAlice,
       kBob},
      {"sys/admin/bobs", ENOLINK, "sys/alice/Projekti/bobs", Kind::OtherUser, kAlice, kBob},
      // Root's links in folders others may write.
      {"open/link", ENOLINK, "open/link", Kind::WritableFolder, 0, 0},
      {"group/link", ENOLINK, "group/link", Kind::WritableFolder, 0, 0},
      // A link of alice's in root's folder is fixed there: root put it so.
      {"sys/alice-link-in-root-folder", 0, "sys/alice/Projekti"},
      // Failures of the walk itself.
      {"sys/loop-a", ELOOP, ""},
      {"sys/chain-41", ELOOP, ""},
      {"sys/dangling", ENOENT, ""},
      {"sys/missing/deeper", ENOENT, ""},
      {"sys/file", ENOTDIR, ""},
      {"sys/file/x", ENOTDIR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    UniqueFd folder;
    ChaseRefusal refusal;
    EXPECT_EQ(ChaseFolder(t_ / c.path, false, folder, refusal), c.error);
    EXPECT_EQ(refusal.Why, c.why);
    if (c.error == 0) {
      EXPECT_TRUE(SameObject(folder.Get(), c.lands));
    } else {
      EXPECT_LT(folder.Get(), 0);
    }
    if (c.error == ENOLINK) {
      EXPECT_EQ(refusal.Component, t_ / c.lands);
      EXPECT_EQ(refusal.FolderOwner, c.from);
      EXPECT_EQ(refusal.ComponentOwner, c.to);
    }
  }
}

TEST_F(SafeChaseTest, MakesMissingFoldersOnlyWhereTheWalkMayGo) {
  UniqueFd folder;
  ChaseRefusal refusal;
  ASSERT_EQ(ChaseFolder(t_ / "sys/new/deeper", true, folder, refusal), 0);
  EXPECT_TRUE(SameObject(folder.Get(), "sys/new/deeper"));
  // Through an admin's dangling link: made where the link points.
  ASSERT_EQ(ChaseFolder(t_ / "sys/dangling", true, folder, refusal), 0);
  EXPECT_TRUE(SameObject(folder.Get(), "sys/nowhere/deeper"));
  // Nothing is made behind a refused step.
  EXPECT_EQ(ChaseFolder(t_ / "sys/alice/proj/new", true, folder, refusal), ENOLINK);
  EXPECT_EQ(::access((t_ / "sys/bob/Documents/new").c_str(), F_OK), -1);
  EXPECT_EQ(ChaseFolder(t_ / "sys/file/new", true, folder, refusal), ENOTDIR);
}

}  // namespace
}  // namespace zelmora
