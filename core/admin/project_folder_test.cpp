// Creating a project folder with the group "users" granted rwx in the access
// and default lists, on real folders; nothing granted on what existed before
// (files, folders, links and what they lead to); and the failure messages.
#include "core/admin/project_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/admin/nt_acl.h"
#include "eventlog/event_log.h"
#include "platform/acl.h"
#include "platform/unique_fd.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

std::vector<std::string> Texts(const TtuEventLog& log) {
  std::vector<std::string> texts;
  for (int i = log.Count() - 1; i >= 0; --i) texts.push_back(log.Items(i).Text);
  return texts;
}

class ProjectFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LookupGroupId("users", users_));
    // Only where the file system keeps POSIX lists.
    PosixAcl probe;
    UniqueFd folder = OpenFolder(temp_.Path());
    if (!probe.Read(folder.Get(), PosixAcl::Kind::Access) ||
        !probe.Write(folder.Get(), PosixAcl::Kind::Access)) {
      GTEST_SKIP() << "no POSIX ACLs on " << temp_.Path();
    }
  }
  static UniqueFd OpenFolder(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  testing::TempFolder temp_;
  TtuEventLog log_;
  gid_t users_ = 0;
};

TEST_F(ProjectFolderTest, NewFolderGetsAccessAndDefaultEntriesForUsers) {
  std::string path = temp_ / "Projekt \xC8vor";  // "Projekt Čvor" in Windows-1250
  CreateProjectFolder(log_, path);
  EXPECT_EQ(Texts(log_),
            (std::vector<std::string>{"Kreiranje direktorija " + path,
                                      "Dozvola pristupa Authenticated Users na " + path}));
  std::string disk_path = temp_ / "Projekt \xC4\x8Cvor";  // UTF-8 on disk
  PosixAcl access, defaults;
  ASSERT_TRUE(access.Read(disk_path, PosixAcl::Kind::Access));
  ASSERT_TRUE(defaults.Read(disk_path, PosixAcl::Kind::Default));
  EXPECT_EQ(access.GroupPermissions(users_), 7);
  EXPECT_EQ(access.MaskPermissions(), 7);
  EXPECT_EQ(defaults.GroupPermissions(users_), 7);
  EXPECT_TRUE(access.Valid());
  EXPECT_TRUE(defaults.Valid());

  // What is created inside inherits the entry.
  std::string inner = disk_path + "/unutra";
  ASSERT_EQ(::mkdir(inner.c_str(), 0700), 0);
  PosixAcl inherited;
  ASSERT_TRUE(inherited.Read(inner, PosixAcl::Kind::Access));
  EXPECT_EQ(inherited.GroupPermissions(users_), 7);
}

TEST_F(ProjectFolderTest, GrantingTwiceKeepsOneEntryAndOldEntries) {
  UniqueFd folder = OpenFolder(temp_.Path());
  TNT_FileACL acl;
  acl.ObjectHandle = folder.Get();
  // An existing narrower entry for the group is widened, not duplicated.
  ASSERT_TRUE(acl.GrantAccess("", "Authenticated Users", 0x1, NO_INHERITANCE));
  PosixAcl before;
  ASSERT_TRUE(before.Read(temp_.Path(), PosixAcl::Kind::Access));
  EXPECT_EQ(before.GroupPermissions(users_), 4);
  int entries = before.EntryCount();
  ASSERT_TRUE(
      acl.GrantAccess("", "Authenticated Users", 0x301BF, SUB_CONTAINERS_AND_OBJECTS_INHERIT));
  ASSERT_TRUE(
      acl.GrantAccess("", "Authenticated Users", 0x301BF, SUB_CONTAINERS_AND_OBJECTS_INHERIT));
  PosixAcl after;
  ASSERT_TRUE(after.Read(temp_.Path(), PosixAcl::Kind::Access));
  EXPECT_EQ(after.EntryCount(), entries);
  EXPECT_EQ(after.GroupPermissions(users_), 7);
}

TEST_F(ProjectFolderTest, MissingParentLogsTheFailureWithErrnoText) {
  std::string path = temp_ / "nema/projekt";
  CreateProjectFolder(log_, path);
  EXPECT_EQ(Texts(log_),
            (std::vector<std::string>{"Kreiranje direktorija " + path,
                                      "Nije uspjela dozvola pristupa Authenticated Users na " +
                                          path + ", gre\x9Aka 2 No such file or directory"}));
}

TEST_F(ProjectFolderTest, UnknownAccountFailsWithoutTouchingTheFolder) {
  UniqueFd folder = OpenFolder(temp_.Path());
  TNT_FileACL acl;
  acl.ObjectHandle = folder.Get();
  EXPECT_FALSE(acl.GrantAccess("", "nobody-such-group-zelmora", 0x301BF, 3));
  EXPECT_EQ(LastACLError(), EINVAL);
}

// Both lists of a path as text (links followed), for before/after checks.
std::string AclText(const std::string& path) {
  std::string text;
  for (acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl) {
      text += "(none)";
      continue;
    }
    char* listed = acl_to_text(acl, nullptr);
    text += listed ? listed : "?";
    text += "|";
    acl_free(listed);
    acl_free(acl);
  }
  return text;
}

TEST_F(ProjectFolderTest, NothingIsGrantedOnWhatExistsOrWhereALinkLeads) {
  // Outside the folder the action is given: what links may lead to.
  testing::TempFolder outside;
  std::string target_file = outside / "shadow";
  std::string target_folder = outside / "etc";
  testing::WriteFileBytes(target_file, "secret");
  ASSERT_EQ(::mkdir(target_folder.c_str(), 0755), 0);
  std::string own_file = temp_ / "datoteka";
  std::string own_folder = temp_ / "mapa";
  testing::WriteFileBytes(own_file, "x");
  ASSERT_EQ(::mkdir(own_folder.c_str(), 0750), 0);
  auto link = [&](const std::string& name, const std::string& to) {
    std::string path = temp_ / name;
    EXPECT_EQ(::symlink(to.c_str(), path.c_str()), 0);
    return path;
  };
  struct Case {
    std::string path;     // given to the action
    std::string checked;  // what must keep its lists
  } cases[] = {
      {own_file, own_file},
      {own_folder, own_folder},
      {own_folder + "/", own_folder},
      {link("do-datoteke", target_file), target_file},
      {link("do-mape", target_folder), target_folder},
      {link("visi", outside / "nova"), outside / "nova"},  // dangling: nothing made there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string before = AclText(c.checked);
    TtuEventLog log;
    CreateProjectFolder(log, c.path);
    EXPECT_EQ(AclText(c.checked), before);
    EXPECT_EQ(Texts(log),
              (std::vector<std::string>{"Kreiranje direktorija " + c.path,
                                        "Nije uspjela dozvola pristupa Authenticated Users na " +
                                            c.path + ", gre\x9Aka 17 File exists"}));
  }
  EXPECT_FALSE(std::filesystem::exists(outside / "nova"));
}

TEST_F(ProjectFolderTest, NoGrantWhenALinkPutTheNewFolderWhereNoRootMayBe) {
  // The action checked the path, then a link was swapped into it: the folder
  // is made where the link leads (here a system folder), but gets nothing.
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  std::string link = temp_ / "veza";
  ASSERT_EQ(::symlink("/dev/shm", link.c_str()), 0);
  std::string name = "zelmora-test-" + std::to_string(::getpid());
  std::string made = "/dev/shm/" + name;
  CreateProjectFolder(log_, link + "/" + name);
  ASSERT_TRUE(std::filesystem::is_directory(made));
  std::string lists = AclText(made);
  std::filesystem::remove(made);
  EXPECT_EQ(lists.find("group:users"), std::string::npos) << lists;
  EXPECT_EQ(Texts(log_).back(), "Nije uspjela dozvola pristupa Authenticated Users na " + link +
                                    "/" + name + ", gre\x9Aka 13 Permission denied");
}

TEST_F(ProjectFolderTest, NothingIsMadeThroughAUsersLinkIntoAnotherUsersFolder) {
  // alice (uid 1001) owns the folder the new root is to go in, and has put
  // a link there into bob's (uid 1002) folder.
  const std::string alice = temp_ / "alice", bob = temp_ / "bob";
  ASSERT_EQ(::mkdir(alice.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(bob.c_str(), 0700), 0);
  ASSERT_EQ(::chown(alice.c_str(), 1001, 1001), 0);
  ASSERT_EQ(::chown(bob.c_str(), 1002, 1002), 0);
  const std::string link = alice + "/proj";
  ASSERT_EQ(::symlink(bob.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 1001, 1001), 0);
  CreateProjectFolder(log_, link + "/novi");
  EXPECT_FALSE(std::filesystem::exists(bob + "/novi"));
  EXPECT_EQ(Texts(log_).back(), "Nije uspjela dozvola pristupa Authenticated Users na " + link +
                                    "/novi, gre\x9Aka 67 Link has been severed");
}

TEST(TrimErrorTextTest, RemovesTrailingBlanksLineEndsAndFullStops) {
  EXPECT_EQ(TrimErrorText("Access is denied. \r\n"), "Access is denied");
  EXPECT_EQ(TrimErrorText("a.b..."), "a.b");
  EXPECT_EQ(TrimErrorText(""), "");
}

TEST(AccessMaskTest, ModifyWithoutSynchronizeIsReadWriteExecute) {
  EXPECT_EQ(AccessMaskToPermissions(0x301BF), 7u);
  EXPECT_EQ(AccessMaskToPermissions(0x1 | 0x80), 4u);
  EXPECT_EQ(AccessMaskToPermissions(0x20), 1u);
  EXPECT_EQ(AccessMaskToPermissions(0x100000), 0u);  // SYNCHRONIZE alone
}

}  // namespace
}  // namespace zelmora
