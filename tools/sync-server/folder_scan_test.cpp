/*
 * Scans one temporary project twice, with the client's TLoader::LoadFromFolder and with
 * ScanProject, and demands equal trees and equal notices. The Dump overloads turn each tree into
 * text, so one string comparison covers names, times, nesting and order. The project mixes
 * ordinary entries with ones a scan has to leave out. A last scan, of a path that does not exist,
 * must leave its tree empty.
 */
#include "tools/sync-server/folder_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

// Sub-folders come before files and nothing is sorted, so a difference in listing order shows up
// as a difference in text.
std::string Dump(const TDirectory& folder) {
  std::string out;
  for (int32_t i = 0; i < folder.DirectoryCount(); ++i) {
    const TDirectory& sub = *folder.Directory(i);
    out += "D " + sub.Name() + " " + TLoader::DateTimeToText(sub.DateModified()) + " {" +
           Dump(sub) + "}\n";
  }
  for (int32_t i = 0; i < folder.FileCount(); ++i)
    out += "F " + folder.File(i)->Name() + " " +
           TLoader::DateTimeToText(folder.File(i)->DateModified()) + "\n";
  return out;
}

// Must write the same format as the overload above, byte for byte, or equal trees would compare as
// different.
std::string Dump(const CompactFolder& folder) {
  std::string out;
  for (const CompactFolder& sub : folder.folders)
    out += "D " + std::string(sub.Name()) + " " + TLoader::DateTimeToText(sub.time) + " {" +
           Dump(sub) + "}\n";
  for (const CompactFile& file : folder.files)
    out += "F " + std::string(file.Name()) + " " + TLoader::DateTimeToText(file.time) + "\n";
  return out;
}

TEST(ScanProjectTest, ListsWhatTheClientsScanListsWithTheSameNotices) {
  TempFolder outside;
  TempFolder top;
  const std::string root = top / "project";
  const std::string croatian = Cp1250ToUtf8("čćž"_cp1250);  // names on disk are UTF-8
  // Parents stand before their children because mkdir makes one level at a time; "" makes the
  // project folder itself.
  for (const std::string& folder :
       std::vector<std::string>{"", "/docs", "/docs/empty", "/docs/" + croatian, "/other"})
    ASSERT_EQ(::mkdir((root + folder).c_str(), 0755), 0) << folder;
  WriteFileBytes(root + "/readme.txt", "r");
  WriteFileBytes(root + "/docs/a.txt", "a");
  WriteFileBytes(root + "/docs/" + croatian + "/Tom's notes.txt", "t");
  WriteFileBytes(root + "/other/\xE6\x97\xA5.txt", "no Windows-1250 form");
  WriteFileBytes(outside / "secret.txt", "s");
  ASSERT_EQ(::symlink(outside.Path().c_str(), (root + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("..", (root + "/docs/up").c_str()), 0);  // a loop: left out
  ASSERT_EQ(::symlink("docs", (root + "/again").c_str()), 0);  // a folder listed already
  WriteFileBytes(root + "/other/x ", "a blank at the end");
  WriteFileBytes(root + "/other/a\nb", "a line break");
  // Not counted in the summary below: its six are the name without a form, out, up, again, "x "
  // and "a\nb".
  ASSERT_EQ(::symlink("missing", (root + "/dangling").c_str()), 0);
  // The access time stays as it is; the modification time becomes 2008-03-15 09:05:08 UTC, far
  // from the times of the entries just made.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1205571908, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/docs/a.txt").c_str(), times, 0), 0);

  const TFileTimeZone zone(3600);
  const std::string path = *Utf8ToCp1250(root);
  std::vector<std::string> expected_notices, notices;
  TDirectory expected;
  // Stale temporaries are kept here because ScanProject keeps them too.
  TLoader::LoadFromFolder(
      path, &expected, [&](const std::string& m) { expected_notices.push_back(m); },
      TStaleTemporaries::Keep, zone);
  CompactTree tree;
  ScanProject(
      path, tree, [&](const std::string& m) { notices.push_back(m); }, zone);

  EXPECT_EQ(Dump(tree.Root()), Dump(expected));
  // Guards against two empty dumps passing as equal, and shows that the walk went down into the
  // folder with the Croatian name.
  EXPECT_NE(Dump(expected).find("F Tom's notes.txt"), std::string::npos) << Dump(expected);
  // Sorted on both sides, so the order in which notices arrive does not matter.
  std::sort(notices.begin(), notices.end());
  std::sort(expected_notices.begin(), expected_notices.end());
  EXPECT_EQ(notices, expected_notices);
  // One summary: the name without a form, the link leading outside, the
  // two links to folders listed already, the two names no line can carry.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("izostavljeno je stavki: 6, npr. "), std::string::npos) << notices[0];

  CompactTree missing;
  ScanProject(path + "/nothing-here", missing, {}, zone);
  EXPECT_TRUE(missing.Root().folders.empty() && missing.Root().files.empty());
}

}  // namespace
}  // namespace zelmora
