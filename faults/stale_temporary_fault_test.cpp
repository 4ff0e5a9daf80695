// Temporary files that a crash or power cut left in a project (a write that
// never reached its rename, tagged as ours) are removed by the next run
// before the snapshot, each named in the event log, and never reach the
// server. A file that merely bears such a name, even exactly ours, is the
// user's or the server's: it is listed, kept, and arrives like any other.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "eventlog/event_log.h"
#include "faults/sync_fixture.h"
#include "platform/cp1250_literal.h"
#include "testsupport/sync_server_process.h"
#include "testsupport/without_unnamed_files.h"

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;

using StaleTemporaryTest = SyncFaultTest;

TEST_F(StaleTemporaryTest, NextRunRemovesLeftoversBeforeTheSnapshot) {
  // Files that are no temporaries of ours, on both sides with equal times:
  // names that only resemble ours, and users' files that bear our very form
  // of name but not our tag.
  const char* kept[] = {"keep.txt",
                        "sub/.zelmora-notes.tmp",
                        ".zelmora-abc123.tmp.bak",
                        "zelmora-abc123.tmp",
                        ".zelmora-abc12_.tmp",
                        ".zelmora-AbC123.tmp",
                        "sub/.zelmora-x9Y8z7.tmp"};
  MakeServerFolder("sub");
  MakeServerFolder(".zelmora-Dir123.tmp");  // a folder is never a temporary
  ::mkdir(Mirror().c_str(), 0755);
  ::mkdir((Mirror() + "/sub").c_str(), 0755);
  ::mkdir((Mirror() + "/.zelmora-Dir123.tmp").c_str(), 0755);
  for (const char* name : kept) {
    WriteServerFile(name, name, 1001);
    WriteFileBytes(Mirror() + "/" + name, name);
    SetModified(Mirror() + "/" + name, (::time(nullptr) - 1001) & ~time_t{1});
  }
  // Leftovers of interrupted writes, left by the writer itself killed before
  // its commit; and one on the server's side.
  const std::string ours = LeaveTemporaryFile(Mirror());
  const std::string ours_below = "sub/" + LeaveTemporaryFile(Mirror() + "/sub");
  const std::string servers = LeaveTemporaryFile(Project());
  ASSERT_EQ(TemporaryFilesBelow(Mirror()).size(), 2u);
  ASSERT_EQ(TemporaryFilesBelow(Project()), std::vector<std::string>{servers});

  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  const int32_t events = EventCount();
  module_->Synchronize();
  std::vector<std::string> log = EventsSince(events);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Pokrenuto sinkroniziranje projekta Projekt");
  std::vector<std::string> removed = {log[1], log[2]};
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected = {
      "Uklonjena zaostala privremena datoteka '" + Mirror() + "/" + ours + "'",
      "Uklonjena zaostala privremena datoteka '" + Mirror() + "/" + ours_below + "'"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  // The server saw exactly its own copy: nothing to do. So the users' files
  // were listed, and neither its leftover nor ours took part.
  EXPECT_EQ(log[3], "Nije potrebna sinkronizacija za projekt Projekt");
  EXPECT_EQ(TemporaryFilesBelow(Mirror()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(Mirror() + "/" + ours));
  for (const char* name : kept) EXPECT_EQ(ReadFileBytes(Mirror() + "/" + name), name);
  EXPECT_TRUE(fs::is_directory(Mirror() + "/.zelmora-Dir123.tmp"));
  EXPECT_EQ(TemporaryFilesBelow(Project()), std::vector<std::string>{servers});
}

TEST_F(StaleTemporaryTest, AServerFileNamedLikeOurTemporariesArrivesAndStays) {
  MakeServerFolder("sub");
  WriteServerFile(".zelmora-Srv123.tmp", "the server's file", 1001);
  WriteServerFile("sub/.zelmora-Srv456.tmp", "and one below", 2001);
  WriteServerFile("plain.txt", "plain", 3001);

  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 4 izmjena"_cp1250);
  ExpectConverged();
  EXPECT_EQ(ReadFileBytes(Mirror() + "/.zelmora-Srv123.tmp"), "the server's file");

  // Later runs find the mirror in step: nothing removed, nothing sent again.
  for (int run = 0; run < 2; ++run) {
    const int32_t events = EventCount();
    module_->Synchronize();
    EXPECT_EQ(EventsSince(events),
              (std::vector<std::string>{"Pokrenuto sinkroniziranje projekta Projekt",
                                        "Nije potrebna sinkronizacija za projekt Projekt"}));
    ExpectConverged();
  }

  // A new version replaces the mirror's file and is no temporary either.
  WriteServerFile(".zelmora-Srv123.tmp", "a new version", 5001);
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Sinkronizacija projekta Projekt završena, 1 izmjena"_cp1250);
  ExpectConverged();
  const int32_t events = EventCount();
  module_->Synchronize();
  EXPECT_EQ(EventsSince(events).back(), "Nije potrebna sinkronizacija za projekt Projekt");
  EXPECT_EQ(ReadFileBytes(Mirror() + "/.zelmora-Srv123.tmp"), "a new version");
}

}  // namespace
}  // namespace zelmora::testing
