// Creating a project folder with the group "users" granted rwx in the access
// and default lists, on real folders; and the failure messages.
#include "web/project_folder.h"

#include <gtest/gtest.h>

#include "eventlog/event_log.h"
#include "platform/acl.h"
#include "testsupport/temp_folder.h"
#include "web/nt_acl.h"

namespace zelmora {
namespace {

// The log's texts from the highest index down to 0, which puts the creation line before the grant
// line that follows it.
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
    // Reading alone would not prove that lists can be stored, so the list just read is written
    // back unchanged. The skip in SetUp also keeps the test body from running.
    if (!probe.Read(temp_.Path(), PosixAcl::Kind::Access) ||
        !probe.Write(temp_.Path(), PosixAcl::Kind::Access)) {
      GTEST_SKIP() << "no POSIX ACLs on " << temp_.Path();
    }
  }
  testing::TempFolder temp_;
  TtuEventLog log_;
  gid_t users_ = 0;
};

TEST_F(ProjectFolderTest, NewFolderGetsAccessAndDefaultEntriesForUsers) {
  // The byte 0xC8 is Č in Windows-1250. The escape ends at "v", which is no hex digit.
  std::string path = temp_ / "Projekt \xC8vor";  // "Projekt Čvor" in Windows-1250
  CreateProjectFolder(log_, path);
  EXPECT_EQ(Texts(log_), (std::vector<std::string>{
                             "Kreiranje direktorija " + path,
                             "Dozvola pristupa Authenticated Users na " + path}));
  std::string disk_path = temp_ / "Projekt \xC4\x8Cvor";  // UTF-8 on disk
  PosixAcl access, defaults;
  ASSERT_TRUE(access.Read(disk_path, PosixAcl::Kind::Access));
  ASSERT_TRUE(defaults.Read(disk_path, PosixAcl::Kind::Default));
  // 7 is read 4 + write 2 + execute 1.
  EXPECT_EQ(access.GroupPermissions(users_), 7);
  // In a POSIX list the mask caps what a named group's entry really gives, so the 7 above has
  // effect only with a mask that allows it.
  EXPECT_EQ(access.MaskPermissions(), 7);
  EXPECT_EQ(defaults.GroupPermissions(users_), 7);
  EXPECT_TRUE(access.Valid());
  EXPECT_TRUE(defaults.Valid());

  // What is created inside inherits the entry.
  std::string inner = disk_path + "/unutra";
  // With a default list on the parent, mode 0700 clears the new folder's mask but leaves the
  // inherited group entry as it was. That is why the entry is compared below and the mask is not.
  ASSERT_EQ(::mkdir(inner.c_str(), 0700), 0);
  PosixAcl inherited;
  ASSERT_TRUE(inherited.Read(inner, PosixAcl::Kind::Access));
  EXPECT_EQ(inherited.GroupPermissions(users_), 7);
}

TEST_F(ProjectFolderTest, GrantingTwiceKeepsOneEntryAndOldEntries) {
  TNT_FileACL acl;
  acl.ObjectName = temp_.Path();
  // An existing narrower entry for the group is widened, not duplicated.
  ASSERT_TRUE(acl.GrantAccess("", "Authenticated Users", 0x1, NO_INHERITANCE));
  PosixAcl before;
  ASSERT_TRUE(before.Read(temp_.Path(), PosixAcl::Kind::Access));
  // The mask 0x1 becomes read alone, 4.
  EXPECT_EQ(before.GroupPermissions(users_), 4);
  // Counted after the narrow grant, when the group already has its entry, so a second entry from
  // the wider grants would show as a higher count.
  int entries = before.EntryCount();
  ASSERT_TRUE(acl.GrantAccess("", "Authenticated Users", 0x301BF, SUB_CONTAINERS_AND_OBJECTS_INHERIT));
  // The same grant once more must change nothing.
  ASSERT_TRUE(acl.GrantAccess("", "Authenticated Users", 0x301BF, SUB_CONTAINERS_AND_OBJECTS_INHERIT));
  PosixAcl after;
  ASSERT_TRUE(after.Read(temp_.Path(), PosixAcl::Kind::Access));
  EXPECT_EQ(after.EntryCount(), entries);
  EXPECT_EQ(after.GroupPermissions(users_), 7);
}

TEST_F(ProjectFolderTest, MissingParentLogsTheFailureWithErrnoText) {
  // The parent "nema" is not there, so the folder cannot be made. CreateProjectFolder goes on
  // regardless, and the error logged is that of the grant: 2, ENOENT.
  std::string path = temp_ / "nema/projekt";
  CreateProjectFolder(log_, path);
  EXPECT_EQ(Texts(log_), (std::vector<std::string>{
                             "Kreiranje direktorija " + path,
                             "Nije uspjela dozvola pristupa Authenticated Users na " + path +
                                 ", gre\x9Aka 2 No such file or directory"}));
}

TEST_F(ProjectFolderTest, UnknownAccountFailsWithoutTouchingTheFolder) {
  TNT_FileACL acl;
  acl.ObjectName = temp_.Path();
  EXPECT_FALSE(acl.GrantAccess("", "nobody-such-group-zelmora", 0x301BF, 3));
  // A group that cannot be found gives EINVAL, where a missing folder gives ENOENT.
  EXPECT_EQ(LastACLError(), EINVAL);
}

TEST(TrimErrorTextTest, RemovesTrailingBlanksLineEndsAndFullStops) {
  EXPECT_EQ(TrimErrorText("Access is denied. \r\n"), "Access is denied");
  // Only the tail is trimmed; the full stop between the letters stays.
  EXPECT_EQ(TrimErrorText("a.b..."), "a.b");
  EXPECT_EQ(TrimErrorText(""), "");
}

TEST(AccessMaskTest, ModifyWithoutSynchronizeIsReadWriteExecute) {
  EXPECT_EQ(AccessMaskToPermissions(0x301BF), 7u);
  // The bit 0x80 adds nothing to the read permission that 0x1 gives.
  EXPECT_EQ(AccessMaskToPermissions(0x1 | 0x80), 4u);
  EXPECT_EQ(AccessMaskToPermissions(0x20), 1u);
  EXPECT_EQ(AccessMaskToPermissions(0x100000), 0u);  // SYNCHRONIZE alone
}

}  // namespace
}  // namespace zelmora
