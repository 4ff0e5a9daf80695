// The fixture of the fault-injection tests: a client module with one project
// ("Projekt", mirrored into a temporary folder) and a server root holding the
// reference copy, with helpers to fill the server's copy, restore the mirror,
// compare both folders (testsupport/folder_contents.h), and read the event
// log. The trash of delete_dir goes into a temporary data folder, never the
// real home. Used on the test's thread only.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/default_module.h"
#include "core/testing/module_fixture.h"
#include "testsupport/folder_contents.h"
#include "testsupport/temp_folder.h"

namespace zelmora::testing {

class SyncFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  std::string Project() const { return server_root_ / "Projekt"; }
  // The first project's folder; a test may move it before its first run.
  const std::string& Mirror() const { return mirror_; }
  void MoveMirror(const std::string& path);
  // Mounts a tmpfs of `options` ("size=1m") in the client's folder and moves
  // the mirror into it; false (and nothing changed) where mounting is not
  // allowed. Unmounted by TearDown. A tmpfs also makes the flush before file
  // times are set (syncfs) free, for tests that run thousands of runs.
  bool MirrorOnTmpfs(const std::string& options);
  // Makes an ext4 file system in a file of the client's folder, mounts it
  // (loop) at Mount() with its top folder mode 1777, as a disk that every
  // user may reach and write has it, and moves the mirror into it (made, empty);
  // false (and nothing changed) where making or mounting it is not allowed.
  // Unmounted by TearDown.
  bool MirrorOnLoopFileSystem();
  std::string Mount() const { return client_root_ / "mnt"; }
  void PointAt(uint16_t port);
  std::string NewestEvent() const;
  // The entries added since `first` (a count taken earlier), oldest first.
  std::vector<std::string> EventsSince(int32_t first) const;
  int32_t EventCount() const;

  // A file of the server's copy with a time `age` seconds ago, made odd so
  // that the mirror must get the even second below.
  void WriteServerFile(const std::string& relative, const std::string& content, time_t age);
  void MakeServerFolder(const std::string& relative);

  // Puts the mirror back as a ReadTree/ReadTimes pair describes it.
  void RestoreMirror(const Tree& tree, const Times& times);

  // The mirror holds exactly the server's copy, every file with the server's
  // time floored to the even second, and no temporary file.
  void ExpectConverged() const;
  // No file in the mirror bears a temporary's name, tagged as ours or not,
  // unless the server's copy has a file of that name and place.
  void ExpectNoTemporaryLeft() const;
  // Every file in the mirror whose time claims it is current (it equals the
  // server's, floored to even) holds the server's bytes.
  void ExpectNoFileClaimsToBeCurrentWrongly() const;

  ConfigFolders folders_;
  RecordingApplication application_;
  TempFolder server_root_;
  TempFolder client_root_;
  std::unique_ptr<TdmDefaultZelmoraC> module_;

 private:
  std::string mirror_ = client_root_ / "mirror";
  bool mounted_ = false;
};

}  // namespace zelmora::testing
