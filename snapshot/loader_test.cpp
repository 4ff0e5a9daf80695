#include "snapshot/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/locale_formats.h"
#include "snapshot/file_tree.h"
#include "testsupport/temp_folder.h"
#include "testsupport/time_zone.h"
#include "xml/xml_node.h"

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

// The one notice of a walk that left something out: its count and its
// examples ("'path' (reason)"), which must be among `expected` (full paths
// and reasons); up to three of them.
void ExpectSummary(const std::vector<std::string>& notices, const std::string& root, size_t count,
                   const std::vector<std::string>& expected) {
  ASSERT_EQ(notices.size(), 1u);
  const std::string head = "Iz popisa mape '" + Utf8ToCp1250Lossy(root) +
                           "' izostavljeno je stavki: " + std::to_string(count) + ", npr. ";
  ASSERT_EQ(notices[0].rfind(head, 0), 0u) << notices[0];
  std::string examples = notices[0].substr(head.size());
  size_t shown = 0;
  for (const std::string& example : expected) {
    size_t at = examples.find(example);
    if (at == std::string::npos) continue;
    ++shown;
    examples.erase(at, example.size());
  }
  EXPECT_EQ(shown, std::min<size_t>(count, 3)) << notices[0];
  // Nothing but the separators is left once the examples are taken out.
  EXPECT_EQ(examples.find_first_not_of(", "), std::string::npos) << notices[0];
}

const char* const kLeaves = " (poveznica vodi izvan mape projekta)";
const char* const kListed = " (mapa je već u popisu)"_cp1250;
const char* const kNoForm = " (naziv nije moguće zapisati u kodnoj stranici sustava)"_cp1250;
const char* const kNotCarried =
    " (naziv počinje ili završava razmakom ili sadrži kontrolni znak)"_cp1250;

TEST_F(Snapshot, LinksLeadingOutsideTheRootAreLeftOutAndCounted) {
  std::string outside = temp / "vani";
  std::string project = temp / "projekt";
  MakeDir(outside);
  WriteFileBytes(outside + "/tajna", "");
  MakeDir(project);
  MakeDir(project + "/stvarno");
  WriteFileBytes(project + "/stvarno/x", "");
  const std::pair<std::string, std::string> links[] = {
      {outside, "mapa"},                    // a folder outside
      {"../vani", "rel"},                   // the same, relative
      {outside + "/tajna", "datoteka"},     // a file outside
      {project + "/stvarno", "apsolutna"},  // absolute: where it leads depends on the mount
      {"../../vani", "stvarno/izlaz"},      // met once: `stvarno` is entered once
      {"stvarno", "unutra"},                // inside, to a folder listed already
      {"nema", "visi"},                     // dangling inside: a file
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
    EXPECT_EQ(Contents(&root), "stvarno/{x } visi ");
    std::vector<std::string> expected;
    for (const char* name : {"apsolutna", "datoteka", "mapa", "rel", "stvarno/izlaz"})
      expected.push_back("'" + root_path + "/" + name + "'" + kLeaves);
    expected.push_back("'" + root_path + "/unutra'" + kListed);
    ExpectSummary(notices, root_path, 6, expected);
  }
}

TEST_F(Snapshot, NamesWithoutAWindows1250FormAreLeftOutAndCounted) {
  WriteFileBytes(temp / "\xC4\x8Dokolada.txt", "");        // čokolada: has a form
  WriteFileBytes(temp / "\xE6\x97\xA5-\xC5\xBE.txt", "");  // 日-ž: has none
  MakeDir(temp / "\xE2\x82\xAC\xF0\x9F\x98\x80");          // €😀: the folder too
  WriteFileBytes(temp / "\xE2\x82\xAC\xF0\x9F\x98\x80/unutra", "");
  WriteFileBytes(temp / "\xFF\xFE.txt", "");  // no UTF-8 at all
  TDirectory root;
  TLoader::LoadFromFolder(temp.Path(), &root,
                          [this](const std::string& message) { notices.push_back(message); });
  ASSERT_EQ(root.FileCount(), 1);
  EXPECT_EQ(root.File(0)->Name(), "čokolada.txt"_cp1250);  // Windows-1250 inside the system
  EXPECT_EQ(root.DirectoryCount(), 0);
  std::string top = Utf8ToCp1250Lossy(temp.Path());
  ExpectSummary(notices, temp.Path(), 3,
                {"'" + top + "/?-ž.txt'"_cp1250 + kNoForm, "'" + top + "/€?'"_cp1250 + kNoForm,
                 "'" + Utf8ToCp1250Lossy(temp / "\xFF\xFE.txt") + "'" + kNoForm});
}

// Names a snapshot cannot carry: its texts lose blanks at either end ("x "
// would reach the server as "x", and "x" is then deleted on its word), and
// a control byte breaks the request line that names the file; DEL and the
// characters that Windows-1250 holds only as C1 controls (its five bytes
// without a character) could never come back in a task.
TEST_F(Snapshot, NamesTheProtocolCannotCarryAreLeftOutAndCounted) {
  const char* const odd[] = {"x ",
                             " x",
                             "a\tb",
                             "a\rb",
                             "a\nb",
                             "a\001b",
                             "a\x7F"
                             "b",
                             "a\xC2\x81"
                             "b",
                             "a\xC2\x83"
                             "b",
                             "a\xC2\x88"
                             "b",
                             "a\xC2\x90"
                             "b",
                             "a\xC2\x98"
                             "b"};
  for (const char* name : odd) WriteFileBytes(temp / name, "");
  WriteFileBytes(temp / "a.txt", "");
  // Its UTF-8 holds the byte 0x81, its Windows-1250 form is a letter.
  WriteFileBytes(temp / "\xC3\x81.txt", "");
  MakeDir(temp / "mapa ");  // a folder too, with what is in it
  WriteFileBytes(temp / "mapa /f", "");
  TDirectory root;
  TLoader::LoadFromFolder(temp.Path(), &root,
                          [this](const std::string& message) { notices.push_back(message); });
  std::set<std::string> kept;
  for (int i = 0; i < root.FileCount(); ++i) kept.insert(root.File(i)->Name());
  EXPECT_EQ(kept, (std::set<std::string>{"a.txt", "\xC1.txt"}));
  EXPECT_EQ(root.DirectoryCount(), 0);
  std::vector<std::string> expected;
  for (const char* name : {"x ", " x", "a?b", "a?b", "a?b", "a?b", "mapa "})
    expected.push_back("'" + temp.Path() + "/" + name + "'" + kNotCarried);
  ExpectSummary(notices, temp.Path(), 13, expected);
}

// Links into the project are followed, but each folder is entered once: a
// link to a folder listed already is left out, however many lead there, so
// a snapshot is bounded by the real tree.
TEST_F(Snapshot, EachFolderIsEnteredOnce) {
  struct Case {
    const char* label;
    std::string chain;  // where the eight folders are, below the root
    const char* start;  // a link to the first, or nothing
  };
  // Folders f0..f7, each with a file and ten links to the next (f7's to f0);
  // walked through every link, that is 10^8 paths.
  const Case cases[] = {
      {"the folders listed as they are", "", nullptr},
      // Below a name the snapshot leaves out, a link is the only way in.
      {"reached through one link only", "\xE6\x97\xA5/", "\xE6\x97\xA5/f0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder top;
    if (!c.chain.empty()) MakeDir(top / c.chain);
    for (int f = 0; f < 8; ++f) {
      std::string folder = top / (c.chain + "f" + std::to_string(f));
      MakeDir(folder);
      WriteFileBytes(folder + "/x", "");
      for (int l = 0; l < 10; ++l) {
        std::string target = "../f" + std::to_string((f + 1) % 8);
        ASSERT_EQ(symlink(target.c_str(), (folder + "/l" + std::to_string(l)).c_str()), 0);
      }
    }
    if (c.start) {
      ASSERT_EQ(symlink(c.start, (top / "start").c_str()), 0);
    }
    notices.clear();
    std::string xml = Take(top.Path());
    EXPECT_LT(xml.size(), 8u * 200) << xml;
    ASSERT_EQ(notices.size(), 1u);
    TDirectory root;
    TLoader::LoadFromFolder(top.Path(), &root);
    size_t files = 0, folders = 0;
    std::vector<TDirectory*> open = {&root};
    while (!open.empty()) {
      TDirectory* d = open.back();
      open.pop_back();
      files += static_cast<size_t>(d->FileCount());
      for (int i = 0; i < d->DirectoryCount(); ++i, ++folders) open.push_back(d->Directory(i));
    }
    EXPECT_EQ(folders, 8u);
    EXPECT_EQ(files, 8u);
    // Every link is left out but the seven that lead into the chain (and
    // the one into it from outside it); the name left out counts too.
    const std::string head =
        "Iz popisa mape '" + Utf8ToCp1250Lossy(top.Path()) +
        "' izostavljeno je stavki: " + (c.start ? std::string("74") : std::string("80")) +
        ", npr. ";
    EXPECT_EQ(notices[0].rfind(head, 0), 0u) << notices[0];
  }
}

// Every path of the tree below `directory`, sorted: folders end in "/".
void CollectPaths(TDirectory* directory, const std::string& prefix, std::vector<std::string>& out) {
  for (int i = 0; i < directory->DirectoryCount(); ++i) {
    TDirectory* d = directory->Directory(i);
    out.push_back(prefix + d->Name() + "/");
    CollectPaths(d, prefix + d->Name() + "/", out);
  }
  for (int i = 0; i < directory->FileCount(); ++i)
    out.push_back(prefix + directory->File(i)->Name());
}

// A folder reached both through a link and by its own path is listed by its
// own path, wherever the link lies in the walk (before the real folder or
// after it, whatever order the file system lists them in); each shape is
// symmetric or repeated, so that some link is always met first. The link
// is the one left out.
TEST_F(Snapshot, AFolderReachedThroughALinkIsListedByItsOwnPath) {
  struct Shape {
    const char* label;
    std::vector<std::string> folders;                        // made in this order
    std::vector<std::pair<std::string, std::string>> links;  // target, link
    size_t left_out;                                         // links left out
  };
  std::vector<Shape> shapes = {
      {"links across two siblings, each to the other's sub-folder",
       {"a", "a/s", "b", "b/t"},
       {{"../b/t", "a/l"}, {"../a/s", "b/m"}},
       2},
      {"a link to a link to a real folder",
       {"a", "b", "c", "c/r"},
       {{"../b/l2", "a/l1"}, {"../c/r", "b/l2"}},
       2},
      {"links from deep below to a folder of the top, and back",
       {"a", "a/b", "a/b/c", "z"},
       {{"../../../z", "a/b/c/l"}, {"../a/b", "z/k"}},
       2},
      {"links to a folder and to a folder inside it",
       {"x", "y", "y/z"},
       {{"../y", "x/ly"}, {"../y/z", "x/lz"}},
       2},
      // On disk (UTF-8) "Đ" holds 0x90 and "Á" 0x81, control bytes in
      // Windows-1250: the names are judged in Windows-1250, where they are
      // plain letters.
      {"links across two siblings with accented names",
       {"Đa"_cp1250, "Đa/Ás"_cp1250, "Đb"_cp1250, "Đb/Ćt"_cp1250},
       {{"../Đb/Ćt"_cp1250, "Đa/l"_cp1250}, {"../Đa/Ás"_cp1250, "Đb/m"_cp1250}},
       2},
  };
  // The shape of /usr/share: links in folders walked early lead into real
  // folders of others walked later. Eight folders, each with a real folder
  // "r" and links to the next ones' "r".
  Shape ring{"a ring of eight folders, each linking into the next ones", {}, {}, 0};
  for (int f = 0; f < 8; ++f) {
    const std::string name = "d" + std::to_string(f);
    ring.folders.push_back(name);
    ring.folders.push_back(name + "/r");
    for (int step = 1; step <= 3; ++step) {
      ring.links.push_back(
          {"../d" + std::to_string((f + step) % 8) + "/r", name + "/l" + std::to_string(step)});
      ++ring.left_out;
    }
  }
  shapes.push_back(ring);

  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    TempFolder top;
    std::vector<std::string> expected;
    // The shapes' names are Windows-1250, as the tree holds them.
    for (const std::string& folder : shape.folders) {
      MakeDir(top / Cp1250ToUtf8(folder));
      WriteFileBytes(top / Cp1250ToUtf8(folder + "/f"), "");
      expected.push_back(folder + "/");
      expected.push_back(folder + "/f");
    }
    for (const auto& [target, link] : shape.links) {
      ASSERT_EQ(symlink(Cp1250ToUtf8(target).c_str(), (top / Cp1250ToUtf8(link)).c_str()), 0)
          << link;
    }
    std::sort(expected.begin(), expected.end());
    notices.clear();
    TDirectory root;
    TLoader::LoadFromFolder(top.Path(), &root,
                            [this](const std::string& message) { notices.push_back(message); });
    std::vector<std::string> paths;
    CollectPaths(&root, "", paths);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, expected);
    ASSERT_EQ(notices.size(), 1u);
    const std::string head =
        "' izostavljeno je stavki: " + std::to_string(shape.left_out) + ", npr. ";
    EXPECT_NE(notices[0].find(head), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(kListed), std::string::npos) << notices[0];
  }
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
