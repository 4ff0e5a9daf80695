/*
 * Gives each fault test a client module, a server root and a mirror folder that can be moved,
 * refilled and compared. SetUp builds the module first, because MoveMirror edits its settings;
 * both mount helpers end in MoveMirror too, which keeps `mirror_` and the project's path in step.
 * `mounted_` links those helpers to TearDown. A test calls PointAt itself, once its server has a
 * port.
 */
#include "faults/sync_fixture.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>

#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/temp_file.h"
#include "tasks/file_commands.h"

namespace zelmora::testing {

namespace fs = std::filesystem;

namespace {

// delete_dir trashes through GIO, which looks up its data folder once per
// process: point it at a folder of ours before anything asks.
const struct TrashOutsideHome {
  TrashOutsideHome() {
    // Static, so that the folder outlasts this constructor: the variable names its path for the
    // rest of the process.
    static TempFolder data;
    ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  }
} trash_outside_home;

}  // namespace

void SyncFaultTest::SetUpTestSuite() { RegisterFileCommands(); }

void SyncFaultTest::SetUp() {
  ::mkdir(Project().c_str(), 0755);
  module_ = std::make_unique<TdmDefaultZelmoraC>(nullptr);
  MoveMirror(mirror_);
  EditSettings(*module_, [&](TzeSettings& s) { s.Server = "127.0.0.1"; });
  module_->zeTCPClient->SetReadTimeout(std::chrono::seconds(20));
}

void SyncFaultTest::MoveMirror(const std::string& path) {
  mirror_ = path;
  EditSettings(*module_, [&](TzeSettings& s) {
    s.Projects.clear();
    // `mirror_` stays UTF-8 for the file calls here, while the settings get the path in code page
    // 1250.
    s.Projects.push_back({"Projekt", *Utf8ToCp1250(mirror_)});
  });
}

bool SyncFaultTest::MirrorOnTmpfs(const std::string& options) {
  // A second call keeps the file system already mounted, so its `options` have no effect.
  if (!mounted_) {
    ::mkdir(Mount().c_str(), 0755);
    if (::mount("zelmora-fault", Mount().c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounted_ = true;
  }
  MoveMirror(Mount() + "/mirror");
  return true;
}

bool SyncFaultTest::MirrorOnLoopFileSystem() {
  if (mounted_) return false;
  const std::string image = client_root_ / "disk.img";
  ::mkdir(Mount().c_str(), 0755);
  // The tools live in sbin, which a test's PATH may lack.
  const std::string tools = "PATH=\"$PATH:/usr/sbin:/sbin\" ";
  // -F lets mkfs.ext4 work on a plain file instead of a device, and the given size makes it create
  // the image.
  const std::string make = tools + "mkfs.ext4 -q -F '" + image + "' 16M >/dev/null 2>&1";
  const std::string mount =
      tools + "mount -o loop '" + image + "' '" + Mount() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 || std::system(mount.c_str()) != 0) return false;
  // Set before the remaining steps, so that TearDown unmounts even when one of them throws.
  mounted_ = true;
  // Every user may reach it, as a shared disk.
  ::chmod(client_root_.Path().c_str(), 0711);
  fs::remove_all(Mount() + "/lost+found");
  ::chmod(Mount().c_str(), 01777);
  ::mkdir((Mount() + "/mirror").c_str(), 0755);
  MoveMirror(Mount() + "/mirror");
  return true;
}

void SyncFaultTest::TearDown() {
  // The module still exists at this point; MNT_DETACH takes the mount out of the tree even while
  // files on it are open.
  if (mounted_) ::umount2(Mount().c_str(), MNT_DETACH);
}

void SyncFaultTest::PointAt(uint16_t port) {
  EditSettings(*module_, [&](TzeSettings& s) { s.Port = port; });
}

std::string SyncFaultTest::NewestEvent() const {
  return module_->EventLog->Count() ? module_->EventLog->Items(0).Text : std::string();
}

int32_t SyncFaultTest::EventCount() const { return module_->EventLog->Count(); }

std::vector<std::string> SyncFaultTest::EventsSince(int32_t first) const {
  std::vector<std::string> texts;
  // Index 0 is the newest entry. With 5 entries and `first` 3, i runs 1, 0; with nothing added it
  // starts at -1 and the list stays empty.
  for (int32_t i = module_->EventLog->Count() - 1 - first; i >= 0; --i)
    texts.push_back(module_->EventLog->Items(i).Text);
  return texts;
}

void SyncFaultTest::WriteServerFile(const std::string& relative, const std::string& content,
                                    time_t age) {
  WriteFileBytes(Project() + "/" + relative, content);
  SetModified(Project() + "/" + relative, (::time(nullptr) - age) | 1);
}

void SyncFaultTest::MakeServerFolder(const std::string& relative) {
  ASSERT_EQ(::mkdir((Project() + "/" + relative).c_str(), 0755), 0) << relative;
}

void SyncFaultTest::RestoreMirror(const Tree& tree, const Times& times) {
  fs::remove_all(Mirror());
  ::mkdir(Mirror().c_str(), 0755);
  // mkdir makes one level only, so `tree` has to yield a folder before what is in it.
  for (const auto& [relative, content] : tree) {
    if (content == "<dir>")
      ::mkdir((Mirror() + "/" + relative).c_str(), 0755);
    else
      WriteFileBytes(Mirror() + "/" + relative, content);
  }
  // Times come last, since writing a file or adding an entry to a folder renews its time.
  for (const auto& [relative, time] : times) SetModified(Mirror() + "/" + relative, time);
}

void SyncFaultTest::ExpectConverged() const {
  EXPECT_EQ(ReadTree(Mirror()), ReadTree(Project()));
  Times wanted = ReadTimes(Project());
  // Clearing the lowest bit floors to the even second: 1001 becomes 1000, and 1000 stays.
  for (auto& [relative, time] : wanted) time &= ~time_t{1};
  EXPECT_EQ(ReadTimes(Mirror()), wanted);
  EXPECT_EQ(TemporaryFilesBelow(Mirror()), std::vector<std::string>{});
  ExpectNoTemporaryLeft();
}

void SyncFaultTest::ExpectNoTemporaryLeft() const {
  const Tree server = ReadTree(Project());
  std::vector<std::string> left;
  for (const auto& [relative, content] : ReadTree(Mirror())) {
    if (IsTemporaryFileName(fs::path(relative).filename().string()) && !server.count(relative))
      left.push_back(relative);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

void SyncFaultTest::ExpectNoFileClaimsToBeCurrentWrongly() const {
  Tree server = ReadTree(Project());
  Times server_times = ReadTimes(Project());
  Tree mirror = ReadTree(Mirror());
  for (const auto& [relative, time] : ReadTimes(Mirror())) {
    auto it = server_times.find(relative);
    // With a server time of 1001, a mirror file at 1000 claims to be current and is compared; one
    // at 998, or one the server lacks, claims nothing.
    if (it == server_times.end() || (it->second & ~time_t{1}) != time) continue;
    EXPECT_EQ(mirror[relative], server[relative]) << relative << " claims to be current";
  }
}

}  // namespace zelmora::testing
