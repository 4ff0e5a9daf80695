// A trash that cannot take a folder the server removed: the run fails with
// the folder and the cause, its outcome does not claim the mirror current,
// and once the trash works again the next run converges.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "eventlog/event_log.h"
#include "faults/sync_fixture.h"
#include "testsupport/sync_server_process.h"

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;

using TrashTest = SyncFaultTest;

TEST_F(TrashTest, FolderTheTrashCannotTakeFailsTheRunWithItsEntry) {
  MakeServerFolder("d");
  WriteServerFile("d/f.txt", "sadržaj", 3001);
  WriteServerFile("small.txt", "small", 3003);
  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  module_->Synchronize();
  ASSERT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 3 izmjena");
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
  EXPECT_EQ(event.rfind("Brisanje '" + Mirror() + "/d' nije moguće (", 0), 0u) << event;
  EXPECT_EQ(module_->LastSuccess.load(), last_success);
  EXPECT_EQ(ReadFileBytes(Mirror() + "/d/f.txt"), "sadržaj");
  // Every later run says so again until the trash works.
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), event);

  fs::remove(trash + "/files");
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena");
  EXPECT_NE(module_->LastSuccess.load(), last_success);
  ExpectConverged();
  EXPECT_EQ(ReadFileBytes(trash + "/files/d/f.txt"), "sadržaj");
}

}  // namespace
}  // namespace zelmora::testing
