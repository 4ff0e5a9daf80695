// Temporary files that a crash or power cut left in a project (a write that
// never reached its rename) are removed by the next run before the snapshot,
// each named in the event log, and never reach the server. Names that only
// resemble them, and the server's own leftovers, are left alone.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "eventlog/event_log.h"
#include "faults/sync_fixture.h"
#include "testsupport/sync_server_process.h"

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;

using StaleTemporaryTest = SyncFaultTest;

TEST_F(StaleTemporaryTest, NextRunRemovesLeftoversBeforeTheSnapshot) {
  // Files that are no temporaries of ours, on both sides with equal times.
  const char* kept[] = {"keep.txt", "sub/.zelmora-notes.tmp", ".zelmora-abc123.tmp.bak",
                        "zelmora-abc123.tmp", ".zelmora-abc12_.tmp"};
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
  // Leftovers of interrupted writes, and one on the server's side.
  WriteFileBytes(Mirror() + "/.zelmora-AbC123.tmp", "half");
  WriteFileBytes(Mirror() + "/sub/.zelmora-x9Y8z7.tmp", "");
  WriteFileBytes(Project() + "/.zelmora-Srv123.tmp", "server's own");

  SyncServerProcess server(server_root_.Path());
  PointAt(server.Port());
  const int32_t events = EventCount();
  module_->Synchronize();
  std::vector<std::string> log = EventsSince(events);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Pokrenuto sinkroniziranje projekta Projekt");
  std::vector<std::string> removed = {log[1], log[2]};
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{
                         "Uklonjena zaostala privremena datoteka '" + Mirror() +
                             "/.zelmora-AbC123.tmp'",
                         "Uklonjena zaostala privremena datoteka '" + Mirror() +
                             "/sub/.zelmora-x9Y8z7.tmp'"}));
  // The server saw exactly its own copy: nothing to do, and so neither its
  // leftover nor ours took part.
  EXPECT_EQ(log[3], "Nije potrebna sinkronizacija za projekt Projekt");
  EXPECT_EQ(TemporaryFilesBelow(Mirror()), std::vector<std::string>{});
  for (const char* name : kept) EXPECT_EQ(ReadFileBytes(Mirror() + "/" + name), name);
  EXPECT_TRUE(fs::is_directory(Mirror() + "/.zelmora-Dir123.tmp"));
  EXPECT_EQ(ReadFileBytes(Project() + "/.zelmora-Srv123.tmp"), "server's own");
}

}  // namespace
}  // namespace zelmora::testing
