// The trash behind delete_dir in real runs. A trash that cannot take a
// folder the server removed: the run fails with the folder and the cause,
// its outcome does not claim the mirror current, and once the trash works
// again the next run converges. On a file system whose top folder anyone
// may write, a `.Trash-<uid>` that is not the client's own (a link to a
// user's folder, one another user made, one others may enter) is never
// used nor purged: the folder is removed and the event log says why. What
// a run trashes stays through the next runs; what is more than 30 days old
// goes.
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "eventlog/event_log.h"
#include "faults/sync_fixture.h"
#include "platform/cp1250_literal.h"
#include "testsupport/sync_server_process.h"

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;

using TrashTest = SyncFaultTest;

// Another local user: a plain uid, switched to in a child process.
constexpr uid_t kOtherUser = 4242;

bool AsOtherUser(const std::function<bool()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
    ::_exit(action() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// What the client's own trashed entries carry.
bool TagAsTrashedByUs(const std::string& path) {
  return ::setxattr(path.c_str(), "user.zelmora.trashed", "1", 1, 0) == 0;
}

bool HasOurTag(const std::string& path) {
  char value = 0;
  return ::getxattr(path.c_str(), "user.zelmora.trashed", &value, 1) == 1 && value == '1';
}

// An entry of ours in `trash`, deleted `days` ago.
void TrashedDaysAgo(const std::string& trash, const std::string& name, int days) {
  fs::create_directories(trash + "/files/" + name);
  WriteFileBytes(trash + "/files/" + name + "/f", name);
  ASSERT_TRUE(TagAsTrashedByUs(trash + "/files/" + name));
  const time_t when = ::time(nullptr) - days * 24 * 3600;
  char date[32];
  ::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", ::localtime(&when));
  WriteFileBytes(trash + "/info/" + name + ".trashinfo",
                 "[Trash Info]\nPath=negdje/" + name + "\nDeletionDate=" + date + "\n");
}

std::vector<std::string> NotTrashedEvents(const std::vector<std::string>& events) {
  std::vector<std::string> found;
  for (const std::string& event : events)
    if (event.find("trajno je obrisano") != std::string::npos) found.push_back(event);
  return found;
}

TEST_F(TrashTest, FolderTheTrashCannotTakeFailsTheRunWithItsEntry) {
  MakeServerFolder("d");
  WriteServerFile("d/f.txt", "sadržaj"_cp1250, 3001);
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 3 izmjena"_cp1250);
  const TDateTime last_success = module_->LastSuccess;

  // Where the trash keeps its files stands a plain file.
  const char* data_home = ::getenv("XDG_DATA_HOME");
  ASSERT_NE(data_home, nullptr);
  const std::string trash = std::string(data_home) + "/Trash";
  fs::create_directories(trash);
  fs::remove_all(trash + "/files");
  WriteFileBytes(trash + "/files", "nije mapa");

  fs::remove_all(Project() + "/d");
  module_->Synchronize();
  if (!fs::exists(Mirror() + "/d"))
    GTEST_SKIP() << "the mirror's file system has no trash: the folder was removed for good";
  const std::string event = NewestEvent();
  EXPECT_EQ(event.rfind("Brisanje '" + Mirror() + "/d' nije moguće ("_cp1250, 0), 0u) << event;
  EXPECT_EQ(module_->LastSuccess.load(), last_success);
  EXPECT_EQ(ReadFileBytes(Mirror() + "/d/f.txt"), "sadržaj"_cp1250);
  // Every later run says so again until the trash works.
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), event);

  fs::remove(trash + "/files");
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena"_cp1250);
  EXPECT_NE(module_->LastSuccess.load(), last_success);
  ExpectConverged();
  EXPECT_EQ(ReadFileBytes(trash + "/files/d/f.txt"), "sadržaj"_cp1250);
}

class OwnTrashTest : public SyncFaultTest {
 protected:
  // A run mirrors "d" (with a file), the server drops it, and the next run
  // trashes it: true when that run succeeded without a word about the
  // trash.
  void TrashFolderD() {
    fs::create_directories(Project() + "/d");
    WriteFileBytes(Project() + "/d/f.txt", "sadržaj"_cp1250);
    module_->Synchronize();
    ASSERT_TRUE(fs::exists(Mirror() + "/d/f.txt")) << NewestEvent();
    const int32_t first = EventCount();
    fs::remove_all(Project() + "/d");
    module_->Synchronize();
    ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena"_cp1250);
    EXPECT_EQ(NotTrashedEvents(EventsSince(first)), std::vector<std::string>{});
  }

  // `trash` holds "d" from the run before, tagged, with its info; then a
  // folder of ours 31 days old goes at the next run, one 29 days old and
  // "d" stay, and so they do through one run more.
  void ExpectKeptThirtyDays(const std::string& trash, const std::string& path_text) {
    ASSERT_EQ(ReadFileBytes(trash + "/files/d/f.txt"), "sadržaj"_cp1250);
    const std::string info = ReadFileBytes(trash + "/info/d.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + path_text + "\nDeletionDate=", 0), 0u) << info;
    if (!HasOurTag(trash + "/files/d"))
      GTEST_SKIP() << "no user extended attributes here: nothing is tagged as ours";
    TrashedDaysAgo(trash, "star", 31);
    TrashedDaysAgo(trash, "mjesec", 29);
    for (int run = 0; run < 2; ++run) {
      module_->Synchronize();
      EXPECT_EQ(NewestEvent(), "Nije potrebna sinkronizacija za projekt Projekt");
      EXPECT_FALSE(fs::exists(trash + "/files/star"));
      EXPECT_FALSE(fs::exists(trash + "/info/star.trashinfo"));
      EXPECT_EQ(ReadFileBytes(trash + "/files/mjesec/f"), "mjesec");
      EXPECT_EQ(ReadFileBytes(trash + "/files/d/f.txt"), "sadržaj"_cp1250);
      EXPECT_EQ(ReadFileBytes(trash + "/info/d.trashinfo"), info);
    }
  }
};

TEST_F(OwnTrashTest, HomeTrashKeepsWhatARunTrashedAndDropsWhatIsAMonthOld) {
  const std::string trash = std::string(::getenv("XDG_DATA_HOME")) + "/Trash";
  fs::remove_all(trash);  // what the process's other tests trashed
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  TrashFolderD();
  if (!fs::exists(trash + "/files/d"))
    GTEST_SKIP() << "the mirror is not on the home trash's file system";
  ExpectKeptThirtyDays(trash, Mirror() + "/d");
}

TEST_F(OwnTrashTest, TopTrashIsMadeOursAloneAndKeepsWhatARunTrashed) {
  if (!MirrorOnLoopFileSystem())
    GTEST_SKIP() << "no loop-mounted file system here (mkfs.ext4 or mount not allowed)";
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  TrashFolderD();
  const std::string trash = Mount() + "/.Trash-" + std::to_string(::geteuid());
  struct stat st;
  ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ExpectKeptThirtyDays(trash, "mirror/d");
}

TEST_F(OwnTrashTest, ATopTrashThatIsNotOursIsNeitherUsedNorPurged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: another user is switched to";
  if (!MirrorOnLoopFileSystem())
    GTEST_SKIP() << "no loop-mounted file system here (mkfs.ext4 or mount not allowed)";
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  const std::string trash = Mount() + "/.Trash-0";
  // A user's folder holding what looks like an old trash of ours.
  const std::string victim = Mount() + "/korisnik";
  struct Case {
    const char* what;
    std::function<bool()> make;
  };
  const Case cases[] = {
      {"a link to a user's folder", [&] { return ::symlink(victim.c_str(), trash.c_str()) == 0; }},
      {"made by another user",
       [&] { return AsOtherUser([&] { return ::mkdir(trash.c_str(), 0700) == 0; }); }},
      {"ours, but others may enter",
       [&] { return ::mkdir(trash.c_str(), 0755) == 0 && ::chmod(trash.c_str(), 0755) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(trash);  // a link itself, not what it leads to
    fs::remove_all(victim);
    ASSERT_TRUE(AsOtherUser([&] { return ::mkdir(victim.c_str(), 0755) == 0; }));
    fs::create_directories(victim + "/info");
    TrashedDaysAgo(victim, "star", 40);
    ASSERT_EQ(std::system(("chown -R 4242 '" + victim + "'").c_str()), 0);
    ASSERT_TRUE(c.make());
    fs::create_directories(Project() + "/d");
    WriteFileBytes(Project() + "/d/f.txt", "sadržaj"_cp1250);
    module_->Synchronize();
    ASSERT_TRUE(fs::exists(Mirror() + "/d/f.txt")) << NewestEvent();
    ASSERT_TRUE(fs::exists(victim + "/files/star/f")) << "the purge reached the user's folder";
    const Tree victim_before = ReadTree(victim);
    const int32_t first = EventCount();

    fs::remove_all(Project() + "/d");
    module_->Synchronize();
    EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena"_cp1250);
    EXPECT_FALSE(fs::exists(Mirror() + "/d"));
    EXPECT_EQ(NotTrashedEvents(EventsSince(first)),
              std::vector<std::string>{
                  "'" + Mirror() + "/d' trajno je obrisano umjesto premještanja u smeće: '"_cp1250 +
                  trash + "' nije mapa ovog korisnika s pravima 0700"});
    // Nothing of the user's went, nothing was written there, and the
    // trash that is not ours is as it was.
    EXPECT_EQ(ReadTree(victim), victim_before);
    struct stat st;
    ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(EntryNames(trash), std::vector<std::string>{});
    }
  }
}

// A folder the server dropped with something mounted inside it, on a file
// system without a trash: what is mounted there is never emptied, and the
// folder that cannot go fails the run.
TEST_F(OwnTrashTest, RemovalForGoodLeavesAMountInsideAlone) {
  if (!MirrorOnTmpfs("size=1m")) GTEST_SKIP() << "mounting is not allowed here";
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  fs::create_directories(Project() + "/d/m");
  module_->Synchronize();
  ASSERT_TRUE(fs::is_directory(Mirror() + "/d/m")) << NewestEvent();
  ASSERT_EQ(::mount("zelmora-inner", (Mirror() + "/d/m").c_str(), "tmpfs", 0, "size=1m"), 0);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{Mirror() + "/d/m"};
  WriteFileBytes(Mirror() + "/d/m/mounted", "ostaje");
  fs::remove_all(Project() + "/d");
  module_->Synchronize();
  EXPECT_EQ(NewestEvent().rfind("Brisanje '" + Mirror() + "/d' nije moguće ("_cp1250, 0), 0u)
      << NewestEvent();
  EXPECT_EQ(ReadFileBytes(Mirror() + "/d/m/mounted"), "ostaje");
}

}  // namespace
}  // namespace zelmora::testing
