#include "snapshot/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "platform/locale_formats.h"
#include "snapshot/file_tree.h"
#include "snapshot/xml_node.h"
#include "testsupport/temp_folder.h"
#include "testsupport/time_zone.h"

namespace zelmora {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, 0});
}

// Sets a file's modification time (links followed) to a local time plus
// the given nanoseconds.
void Touch(const std::string& path, TDateTime local, long nanoseconds = 0) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {LocalDateTimeToUnix(local), nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

class Snapshot : public ::testing::Test {
 protected:
  Snapshot() {
    LocaleFormats region;
    region.HourLeadingZero = false;
    SetLocaleFormats(region);
  }
  ~Snapshot() override { SetLocaleFormats(LocaleFormats{}); }

  std::string Take(const std::string& path) {
    TDirectory root;
    TLoader::LoadFromFolder(path, &root,
                            [this](const std::string& message) { notices.push_back(message); });
    return TLoader::TreeToXML(&root);
  }

  TempFolder temp;
  std::vector<std::string> notices;
};

TEST_F(Snapshot, EmptyAndMissingFoldersGiveAnEmptySnapshot) {
  EXPECT_EQ(Take(temp.Path()), "<xml></xml>");
  EXPECT_EQ(Take(temp / "nema"), "<xml></xml>");
  WriteFileBytes(temp / "file", "x");
  EXPECT_EQ(Take(temp / "file"), "<xml></xml>");  // not a folder
}

TEST_F(Snapshot, WritesTheTreeFoldersFirstWithEvenLocalSeconds) {
  // Created files first, so that the listing order would put them first.
  WriteFileBytes(temp / "readme.txt", "r");
  WriteFileBytes(temp / "Tom's notes.txt", "");
  MakeDir(temp / "docs");
  WriteFileBytes(temp / "docs/a.txt", "a");
  MakeDir(temp / "docs/empty");
  Touch(temp / "readme.txt", At(2008, 3, 15, 14, 30, 0));
  Touch(temp / "Tom's notes.txt", At(2008, 3, 15, 10, 15, 37), 900000000);
  Touch(temp / "docs/a.txt", At(2008, 3, 14));
  Touch(temp / "docs/empty", At(2008, 3, 15, 23, 59, 59));
  Touch(temp / "docs", At(2008, 3, 15, 9, 5, 8));

  std::string xml = Take(temp.Path());
  std::string docs =
      "<directory>\r\n<name>docs</name>\r\n<datemodified>2008-03-15 9-05-08</datemodified>\r\n"
      "<directory>\r\n<name>empty</name>\r\n<datemodified>2008-03-15 23-59-58</datemodified>\r\n"
      "</directory>\r\n"
      "<file>\r\n<name>a.txt</name>\r\n<datemodified>2008-03-14</datemodified>\r\n</file>\r\n"
      "</directory>\r\n";
  std::string readme =
      "<file>\r\n<name>readme.txt</name>\r\n<datemodified>2008-03-15 14-30-00</datemodified>\r\n"
      "</file>\r\n";
  std::string tom =
      "<file>\r\n<name>Tom&apos;s notes.txt</name>\r\n"
      "<datemodified>2008-03-15 10-15-36</datemodified>\r\n</file>\r\n";
  // The files come in the file system's order; the folder always first.
  EXPECT_TRUE(xml == "<xml>\r\n" + docs + readme + tom + "</xml>" ||
              xml == "<xml>\r\n" + docs + tom + readme + "</xml>")
      << xml;
  EXPECT_TRUE(notices.empty());
}

TEST_F(Snapshot, HiddenEntriesAreIncludedAndTheRootKeepsItsOwnData) {
  MakeDir(temp / ".skriveno");
  WriteFileBytes(temp / ".skriveno/.dat", "");
  TDirectory root;
  root.SetDateModified(77);
  (new TFile(&root))->SetName("stari");  // emptied first
  TLoader::LoadFromFolder(temp.Path(), &root);
  ASSERT_EQ(root.FileCount(), 0);
  ASSERT_EQ(root.DirectoryCount(), 1);
  EXPECT_EQ(root.Directory(0)->Name(), ".skriveno");
  ASSERT_EQ(root.Directory(0)->FileCount(), 1);
  EXPECT_EQ(root.Directory(0)->File(0)->Name(), ".dat");
  EXPECT_EQ(root.Name(), "\\");
  EXPECT_EQ(root.DateModified(), 77);
}

TEST_F(Snapshot, TimesOutsideTheMsDosRangeAreClamped) {
  struct Case {
    TDateTime written;
    TDateTime snapshot;
  };
  const Case cases[] = {
      {At(1975, 6, 1, 12, 0, 0), At(1980, 1, 1)},
      {At(1979, 12, 31, 23, 59, 59), At(1980, 1, 1)},
      {At(1980, 1, 1, 0, 0, 1), At(1980, 1, 1)},
      {At(2107, 12, 31, 23, 59, 59), At(2107, 12, 31, 23, 59, 58)},
      {At(2150, 1, 1, 8, 0, 0), At(2107, 12, 31, 23, 59, 58)},
  };
  for (const Case& c : cases) {
    WriteFileBytes(temp / "f", "");
    Touch(temp / "f", c.written);
    TDirectory root;
    TLoader::LoadFromFolder(temp.Path(), &root);
    ASSERT_EQ(root.FileCount(), 1);
    EXPECT_EQ(TLoader::DateTimeToText(root.File(0)->DateModified()),
              TLoader::DateTimeToText(c.snapshot));
  }
  EXPECT_EQ(TLoader::EntryTime(-100000000000LL), At(1980, 1, 1));
}

TEST_F(Snapshot, TimesAreLocalByTheOffsetOfTheRunNotOfTheFilesOwnDate) {
  testing::InTimeZone zagreb("Europe/Zagreb");  // UTC+1 in winter, UTC+2 in summer
  struct Case {
    const char* label;
    time_t file;  // UTC
    time_t now;   // the run's start
    const char* text;
  };
  const Case cases[] = {
      {"a July file scanned in December", 1721044801, testing::kWinterNoon, "2024-07-15 13-00-00"},
      {"a July file scanned in July", 1721044801, testing::kSummerNoon, "2024-07-15 14-00-00"},
      {"a January file scanned in July", 1705320000, testing::kSummerNoon, "2024-01-15 14-00-00"},
      {"a January file scanned in December", 1705320000, testing::kWinterNoon,
       "2024-01-15 13-00-00"},
      // 01:30 UTC on the day clocks go forward: a local hour the zone skips.
      {"the spring-forward hour in winter", 1711848600, testing::kWinterNoon, "2024-03-31 2-30-00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFileBytes(temp / "f", "");
    struct timespec times[2] = {{0, UTIME_OMIT}, {c.file, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (temp / "f").c_str(), times, 0), 0);
    TDirectory root;
    TLoader::LoadFromFolder(temp.Path(), &root, TScanNotice(), TStaleTemporaries::Keep,
                            TFileTimeZone::At(c.now));
    ASSERT_EQ(root.FileCount(), 1);
    EXPECT_EQ(TLoader::DateTimeToText(root.File(0)->DateModified()), c.text);
  }
}

TEST_F(Snapshot, LinksToFoldersAreFollowedButALoopIsEnteredOnce) {
  MakeDir(temp / "a");
  MakeDir(temp / "c");
  WriteFileBytes(temp / "c/x", "");
  ASSERT_EQ(symlink("..", (temp / "a/gore").c_str()), 0);     // back to the top
  ASSERT_EQ(symlink(".", (temp / "a/ovdje").c_str()), 0);     // to itself
  ASSERT_EQ(symlink("../c", (temp / "a/do_c").c_str()), 0);   // a sibling: followed
  ASSERT_EQ(symlink("nema", (temp / "a/visi").c_str()), 0);   // dangling: a file
  TDirectory root;
  TLoader::LoadFromFolder(temp.Path(), &root);

  TDirectory* a = nullptr;
  for (int i = 0; i < root.DirectoryCount(); ++i)
    if (root.Directory(i)->Name() == "a") a = root.Directory(i);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->DirectoryCount(), 3);
  ASSERT_EQ(a->FileCount(), 1);
  EXPECT_EQ(a->File(0)->Name(), "visi");
  for (int i = 0; i < a->DirectoryCount(); ++i) {
    TDirectory* d = a->Directory(i);
    if (d->Name() == "do_c") {
      ASSERT_EQ(d->FileCount(), 1);
      EXPECT_EQ(d->File(0)->Name(), "x");
    } else {
      EXPECT_EQ(d->DirectoryCount() + d->FileCount(), 0) << d->Name();
    }
  }
}

// The names below a directory of the tree, folders with their contents.
std::string Contents(TDirectory* directory) {
  std::string text;
  for (int i = 0; i < directory->DirectoryCount(); ++i) {
    TDirectory* d = directory->Directory(i);
    text += d->Name() + "/{" + Contents(d) + "} ";
  }
  for (int i = 0; i < directory->FileCount(); ++i) text += directory->File(i)->Name() + " ";
  return text;
}

TEST_F(Snapshot, LinksLeadingOutsideTheRootAreLeftOutAndReportedOnce) {
  std::string outside = temp / "vani";
  std::string project = temp / "projekt";
  MakeDir(outside);
  WriteFileBytes(outside + "/tajna", "");
  MakeDir(project);
  MakeDir(project + "/stvarno");
  WriteFileBytes(project + "/stvarno/x", "");
  const std::pair<std::string, std::string> links[] = {
      {outside, "mapa"},                     // a folder outside
      {"../vani", "rel"},                    // the same, relative
      {outside + "/tajna", "datoteka"},      // a file outside
      {project + "/stvarno", "apsolutna"},   // absolute: where it leads depends on the mount
      {"../../vani", "stvarno/izlaz"},       // reached twice, through `unutra` too
      {"stvarno", "unutra"},                 // inside: followed
      {"nema", "visi"},                      // dangling inside: a file
  };
  for (const auto& [target, name] : links)
    ASSERT_EQ(symlink(target.c_str(), (project + "/" + name).c_str()), 0) << name;
  ASSERT_EQ(symlink(project.c_str(), (temp / "korijen").c_str()), 0);

  for (const std::string& root_path : {project, temp / "korijen"}) {
    SCOPED_TRACE(root_path);
    notices.clear();
    TDirectory root;
    TLoader::LoadFromFolder(root_path, &root,
                            [this](const std::string& message) { notices.push_back(message); });
    std::string contents = Contents(&root);
    EXPECT_TRUE(contents == "stvarno/{x } unutra/{x } visi " ||
                contents == "unutra/{x } stvarno/{x } visi ")
        << contents;
    std::sort(notices.begin(), notices.end());
    std::vector<std::string> expected;
    for (const char* name : {"apsolutna", "datoteka", "mapa", "rel", "stvarno/izlaz"})
      expected.push_back("Poveznica '" + root_path + "/" + name +
                         "' vodi izvan mape projekta; izostavljena je iz popisa");
    // The link inside `stvarno` is reported once, by whichever way came first.
    ASSERT_EQ(notices.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      if (expected[i].find("izlaz") != std::string::npos)
        EXPECT_NE(notices[i].find("/izlaz' vodi izvan"), std::string::npos) << notices[i];
      else
        EXPECT_EQ(notices[i], expected[i]);
    }
  }
}

TEST_F(Snapshot, NamesWithoutAWindows1250FormAreLeftOutAndReported) {
  WriteFileBytes(temp / "\xC4\x8Dokolada.txt", "");   // čokolada: has a form
  WriteFileBytes(temp / "\xE6\x97\xA5-\xC5\xBE.txt", "");  // 日-ž: has none
  MakeDir(temp / "\xE2\x82\xAC\xF0\x9F\x98\x80");          // €😀: the folder too
  WriteFileBytes(temp / "\xE2\x82\xAC\xF0\x9F\x98\x80/unutra", "");
  TDirectory root;
  TLoader::LoadFromFolder(temp.Path(), &root,
                          [this](const std::string& message) { notices.push_back(message); });
  ASSERT_EQ(root.FileCount(), 1);
  EXPECT_EQ(root.File(0)->Name(), "čokolada.txt");  // Windows-1250 inside the system
  EXPECT_EQ(root.DirectoryCount(), 0);
  ASSERT_EQ(notices.size(), 2u);
  std::string top = Utf8ToCp1250Lossy(temp.Path());
  std::sort(notices.begin(), notices.end());
  EXPECT_NE(notices[0].find("'" + top + "/?-ž.txt'"), std::string::npos) << notices[0];
  EXPECT_NE(notices[1].find("'" + top + "/€?'"), std::string::npos) << notices[1];
}

TEST_F(Snapshot, TreeToXmlIsTheTextOfTheNodeTree) {
  TDirectory root;
  auto add_dir = [](TDirectory* parent, const char* name, TDateTime time) {
    auto* d = new TDirectory(parent);
    d->SetName(name);
    d->SetDateModified(time);
    return d;
  };
  auto add_file = [](TDirectory* parent, const char* name, TDateTime time) {
    auto* f = new TFile(parent);
    f->SetName(name);
    f->SetDateModified(time);
  };
  EXPECT_EQ(TLoader::TreeToXML(&root), "<xml></xml>");
  add_file(&root, "  <a&b> 'c\"d\t ", At(2008, 3, 15, 14, 30, 2));
  TDirectory* outer = add_dir(&root, "vanjski", At(2001, 1, 1, 1, 1, 2));
  add_dir(outer, "prazan", At(2001, 1, 1));
  TDirectory* inner = add_dir(outer, " unutra ", At(1999, 12, 31, 23, 59, 58));
  add_file(inner, "\x9A\xE8.txt", At(2020, 2, 29, 12, 0, 0));
  add_file(inner, "", 0);
  add_file(outer, "f", At(2008, 3, 14));

  TzeXMLNode xml;
  xml.SetName("xml");
  TLoader::AddDirectoryNodes(&xml, &root);
  EXPECT_EQ(TLoader::TreeToXML(&root), xml.ToXML());
  ASSERT_EQ(xml.ChildCount(), 2);
  EXPECT_EQ(xml.Child(0)->Name(), "directory");  // folders first
  EXPECT_EQ(xml.Child(1)->Child(0)->Text(), "<a&b> 'c\"d");
}

}  // namespace
}  // namespace zelmora
