#include "tasks/file_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"
#include "platform/trash.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "tasks/open_project_root.h"
#include "tasks/task_list.h"
#include "testsupport/temp_folder.h"
#include "testsupport/time_zone.h"

namespace zelmora {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// The trash lives under the home folder; the tests give the process a home
// of its own before anything asks GIO for it, and remove it at exit.
struct ScratchHome {
  ScratchHome() {
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  }
  TempFolder home;
};
ScratchHome scratch_home;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, 0});
}

time_t Modified(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Every entry below a folder with its kind and content: a picture to compare
// before and after a command.
void Picture(const std::string& path, const std::string& name,
             std::map<std::string, std::string>& out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    out[name] = "link";
  } else if (S_ISDIR(st.st_mode)) {
    out[name] = "dir";
    DIR* dir = opendir(path.c_str());
    while (dirent* d = readdir(dir)) {
      std::string child = d->d_name;
      if (child != "." && child != "..") Picture(path + "/" + child, name + "/" + child, out);
    }
    closedir(dir);
  } else {
    out[name] = "file:" + ReadFileBytes(path) + "@" + std::to_string(st.st_mtime);
  }
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* d = readdir(dir))
      if (std::string(d->d_name).rfind(".zelmora-", 0) == 0) found.push_back(d->d_name);
    closedir(dir);
  }
  return found;
}

class FileCommands : public ::testing::Test {
 protected:
  FileCommands() {
    RegisterFileCommands();
    LocaleFormats region;
    region.HourLeadingZero = false;
    SetLocaleFormats(region);
    mkdir(root.c_str(), 0755);
    mkdir(source.c_str(), 0755);
  }
  ~FileCommands() override { SetLocaleFormats(LocaleFormats{}); }

  void Run(const char* command, const std::string& params) {
    FindCommand(command).Execute(root, source, params);
  }
  // The message of the error the command raises ("" when it succeeds).
  std::string Failure(const char* command, const std::string& params) {
    try {
      Run(command, params);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }

  TempFolder temp;
  std::string root = temp / "projekt";
  std::string source = temp / "izvor";
};

TEST_F(FileCommands, RegistersTheFiveCommands) {
  EXPECT_NE(dynamic_cast<const TzeInserDirCommand*>(&FindCommand("insert_dir")), nullptr);
  EXPECT_NE(dynamic_cast<const TzeDeleteDirCommand*>(&FindCommand("DELETE_DIR")), nullptr);
  EXPECT_NE(dynamic_cast<const TzeInsertFileCommand*>(&FindCommand("insert_file")), nullptr);
  EXPECT_NE(dynamic_cast<const TzeDeleteFileCommand*>(&FindCommand("delete_file")), nullptr);
  EXPECT_NE(dynamic_cast<const TzeUpdateFileCommand*>(&FindCommand("Update_File")), nullptr);
  EXPECT_TRUE(TzeInsertFileCommand::IsRemoteSource("Indy projekt"));
  EXPECT_TRUE(TzeInsertFileCommand::IsRemoteSource("iNDY projekt"));
  EXPECT_FALSE(TzeInsertFileCommand::IsRemoteSource("Indy"));
  EXPECT_FALSE(TzeInsertFileCommand::IsRemoteSource("/srv/Indy x"));
}

// What a run shows as the task's path: the files' commands drop the time
// (a quoted path keeps its comma); the folders' take the text whole.
TEST_F(FileCommands, ShownPathIsThePathAlone) {
  const struct {
    const char* command;
    std::string params;
    std::string shown;
  } cases[] = {
      {"insert_file", "\\a\\b.txt,\"14.12.2026 10:00:00\"", "\\a\\b.txt"},
      {"update_file", "\"\\mapa s razmakom\\c,d.txt\",\"1.1.2020 0:00:00\"",
       "\\mapa s razmakom\\c,d.txt"},
      {"delete_file", "\\x.txt", "\\x.txt"},
      {"insert_file", "", ""},
      {"insert_dir", "\\nova,mapa", "\\nova,mapa"},
      {"delete_dir", "\\stara mapa", "\\stara mapa"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindCommand(c.command).ShownPath(c.params), c.shown) << c.command << " " << c.params;
  }
}

TEST_F(FileCommands, PathsThatLeaveTheRootTouchNothing) {
  mkdir((root + "/a").c_str(), 0755);
  WriteFileBytes(root + "/a/f", "unutra");
  WriteFileBytes(temp / "x", "vani");
  WriteFileBytes(temp / "projektx", "pokraj");
  // Sources that a fetch would find, were one made.
  WriteFileBytes(source + "/x", "novo");
  mkdir((source + "/a").c_str(), 0755);
  WriteFileBytes(source + "/a/f", "novo");
  std::map<std::string, std::string> before, after;
  Picture(temp.Path(), "", before);

  const char* paths[] = {"\\..\\x", "\\a\\..\\..\\x", "x",    "\\.\\x",
                         "\\a\\.",  "\\a/../../x",    "\\..", "\\",
                         "",        "a\\f",           "/a/f"};
  for (const char* command :
       {"insert_dir", "delete_dir", "insert_file", "delete_file", "update_file"}) {
    for (const char* path : paths) {
      std::string expected = std::string("Nedozvoljena putanja '") + path + "'";
      if (*path == 0 && std::string(command).find("file") != std::string::npos)
        expected = "List index out of bounds (0)";
      // The root itself: there already, nothing to create.
      if (std::string(command) == "insert_dir" && (*path == 0 || std::string(path) == "\\"))
        expected = "";
      EXPECT_EQ(Failure(command, path), expected) << command << " " << path;
    }
    if (std::string(command).find("file") != std::string::npos) {
      // With a time the path is still checked before the time is read.
      EXPECT_EQ(Failure(command, "\\..\\x,\"2008-03-15 9-05-08\""),
                "Nedozvoljena putanja '\\..\\x'");
      EXPECT_EQ(Failure(command, "\"\\a\\..\\..\\x\""), "Nedozvoljena putanja '\\a\\..\\..\\x'");
    } else {
      // Folder commands take the whole text: quotes make it no relative path.
      EXPECT_EQ(Failure(command, "\"\\a\""), "Nedozvoljena putanja '\"\\a\"'");
    }
  }
  Picture(temp.Path(), "", after);
  EXPECT_EQ(before, after);
}

TEST_F(FileCommands, InsertDirCreatesOneFolderAndNeverFails) {
  Run("insert_dir", "\\docs");
  EXPECT_TRUE(Exists(root + "/docs"));
  EXPECT_EQ(Failure("insert_dir", "\\docs"), "");          // exists already
  EXPECT_EQ(Failure("insert_dir", "\\nema\\dublje"), "");  // parent missing
  EXPECT_FALSE(Exists(root + "/nema"));
  // The root itself, as an empty path or backslashes alone.
  for (const char* itself : {"", "\\", "\\\\"}) EXPECT_EQ(Failure("insert_dir", itself), "");
  EXPECT_TRUE(Exists(root + "/docs"));
  Run("insert_dir", "\\\"docs\"");  // the whole text, quotes and all
  EXPECT_TRUE(Exists(root + "/\"docs\""));
  Run("insert_dir",
      "\\\xE8"
      "a\x9A"
      "a");  // Windows-1250 "čaša" becomes UTF-8 on disk
  EXPECT_TRUE(Exists(root + "/\xC4\x8D"
                            "a\xC5\xA1"
                            "a"));

  WriteFileBytes(source + "/f", "x");
  EXPECT_EQ(Failure("insert_file", "\\nema\\dublje\\f"),
            "Cannot create file \"" + root + "/nema/dublje/f\". No such file or directory");
}

TEST_F(FileCommands, DeleteDirMovesTheFolderToTheTrash) {
  mkdir((root + "/stari").c_str(), 0755);
  mkdir((root + "/stari/pod").c_str(), 0755);
  WriteFileBytes(root + "/stari/pod/f", "sadržaj"_cp1250);
  Run("delete_dir", "\\stari");
  EXPECT_FALSE(Exists(root + "/stari"));
  EXPECT_EQ(ReadFileBytes(scratch_home.home / "data/Trash/files/stari/pod/f"), "sadržaj"_cp1250);
  EXPECT_EQ(Failure("delete_dir", "\\nema"), "");
}

// A trash that cannot take the folder: the folder stays where it was and the
// task fails with the cause, so the run does not report a diverged mirror as
// current.
TEST_F(FileCommands, DeleteDirThatTheTrashCannotTakeFailsWithTheCause) {
  const std::string trash = scratch_home.home / "data/Trash";
  mkdir((scratch_home.home / "data").c_str(), 0755);
  mkdir(trash.c_str(), 0755);
  // Where the trash keeps its files stands a plain file.
  const std::string files = trash + "/files";
  const std::string saved = trash + "/files.saved";
  const bool had_files = rename(files.c_str(), saved.c_str()) == 0;
  WriteFileBytes(files, "nije mapa");
  mkdir((root + "/ostaje").c_str(), 0755);
  mkdir((root + "/ostaje/pod").c_str(), 0755);
  WriteFileBytes(root + "/ostaje/pod/f", "sadržaj"_cp1250);
  std::map<std::string, std::string> before, after;
  Picture(root, "", before);
  const std::string failure = Failure("delete_dir", "\\ostaje\\pod");
  unlink(files.c_str());
  if (had_files) rename(saved.c_str(), files.c_str());
  EXPECT_EQ(failure.rfind("Brisanje '" + root + "/ostaje/pod' nije moguće ("_cp1250, 0), 0u)
      << failure;
  EXPECT_GT(failure.size(), ("Brisanje '" + root + "/ostaje/pod' nije moguće ()"_cp1250).size());
  // In its place, nothing left parked in the root on the way.
  Picture(root, "", after);
  EXPECT_EQ(after, before);
}

// Of what is in the trash, only folders delete_dir put there more than the
// kept time ago go: a newer one of ours, one dated while the clock was
// wrong, and an old one of a user's stay.
TEST_F(FileCommands, PurgeRemovesOnlyOurOwnOldTrash) {
  for (const char* name : {"star", "nov", "golem", "sat"}) {
    mkdir((root + "/" + name).c_str(), 0755);
    WriteFileBytes(root + "/" + name + "/f", name);
    Run("delete_dir", std::string("\\") + name);
  }
  const std::string trash = scratch_home.home / "data/Trash";
  // A user's own old folder, trashed by hand.
  mkdir((trash + "/files/korisnikov").c_str(), 0755);
  char old_date[32];
  const time_t long_ago = time(nullptr) - 31 * 24 * 3600;
  strftime(old_date, sizeof old_date, "%Y-%m-%dT%H:%M:%S", localtime(&long_ago));
  auto info = [&](const std::string& name, const std::string& date) {
    WriteFileBytes(trash + "/info/" + name + ".trashinfo",
                   "[Trash Info]\nPath=/negdje/" + name + "\nDeletionDate=" + date + "\n");
  };
  info("star", old_date);
  info("korisnikov", old_date);
  // Trashed while the clock still read 1970: its age is unknown.
  info("sat", "1970-01-02T10:00:00");
  // Ours are a few lines: one read no further than 64 KiB has no date.
  WriteFileBytes(trash + "/info/golem.trashinfo", "[Trash Info]\n#" + std::string(70 * 1024, 'x') +
                                                      "\nDeletionDate=" + old_date + "\n");
  ASSERT_TRUE(Exists(trash + "/files/star/f"));
  ASSERT_TRUE(Exists(trash + "/files/nov/f"));
  const int removed = PurgeOwnTrash({root});
  if (removed == 0 && Exists(trash + "/files/star"))
    GTEST_SKIP() << "no user extended attributes here: nothing is tagged as ours";
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(Exists(trash + "/files/star"));
  EXPECT_FALSE(Exists(trash + "/info/star.trashinfo"));
  EXPECT_TRUE(Exists(trash + "/files/nov/f"));
  EXPECT_TRUE(Exists(trash + "/info/nov.trashinfo"));
  EXPECT_TRUE(Exists(trash + "/files/golem/f"));
  EXPECT_TRUE(Exists(trash + "/files/sat/f"));
  EXPECT_TRUE(Exists(trash + "/files/korisnikov"));
  EXPECT_TRUE(Exists(trash + "/info/korisnikov.trashinfo"));
  EXPECT_EQ(kOwnTrashKept, std::chrono::hours(30 * 24));
}

TEST_F(FileCommands, DeleteDirOfALinkRemovesTheLinkNotWhatItPointsTo) {
  mkdir((temp / "drugdje").c_str(), 0755);
  WriteFileBytes(temp / "drugdje/vazno", "ostaje");
  ASSERT_EQ(symlink((temp / "drugdje").c_str(), (root + "/veza").c_str()), 0);
  Run("delete_dir", "\\veza");
  EXPECT_FALSE(Exists(root + "/veza"));
  EXPECT_EQ(ReadFileBytes(temp / "drugdje/vazno"), "ostaje");
}

// Only folders are deleted: a file, or a link to one, named by delete_dir
// stays, and the task does not fail.
TEST_F(FileCommands, DeleteDirOfAFileDeletesNothing) {
  WriteFileBytes(root + "/datoteka", "ostaje");
  WriteFileBytes(temp / "vani", "i ovo");
  ASSERT_EQ(symlink((temp / "vani").c_str(), (root + "/veza").c_str()), 0);
  ASSERT_EQ(symlink("nigdje", (root + "/slijepa").c_str()), 0);
  for (const char* name : {"\\datoteka", "\\veza", "\\slijepa"})
    EXPECT_EQ(Failure("delete_dir", name), "") << name;
  EXPECT_EQ(ReadFileBytes(root + "/datoteka"), "ostaje");
  EXPECT_EQ(ReadFileBytes(root + "/veza"), "i ovo");
  struct stat st;
  EXPECT_EQ(lstat((root + "/slijepa").c_str(), &st), 0);
  EXPECT_FALSE(Exists(scratch_home.home / "data/Trash/files/datoteka"));
}

TEST_F(FileCommands, DeleteDirRemovesForGoodWhereThereIsNoTrash) {
  // A tmpfs is a system-internal mount, where GIO keeps no trash.
  char pattern[] = "/dev/shm/zelmora-test-XXXXXX";
  if (!mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
  std::string shm_root = pattern;
  mkdir((shm_root + "/stari").c_str(), 0755);
  mkdir((shm_root + "/stari/pod").c_str(), 0755);
  WriteFileBytes(shm_root + "/stari/pod/f", "x");
  ASSERT_EQ(symlink(temp.Path().c_str(), (shm_root + "/stari/veza").c_str()), 0);
  FindCommand("delete_dir").Execute(shm_root, source, "\\stari");
  bool gone = !Exists(shm_root + "/stari");
  rmdir(shm_root.c_str());
  EXPECT_TRUE(gone);
  EXPECT_TRUE(Exists(root));  // the link inside was not followed
}

TEST_F(FileCommands, InsertFileWritesTheContentAndTheEvenSecondTime) {
  time_t start = time(nullptr);
  WriteFileBytes(source + "/kratko.txt", "novo");
  WriteFileBytes(root + "/kratko.txt", "stari, dulji sadržaj"_cp1250);
  std::string big(1 << 20, 'z');
  WriteFileBytes(source + "/veliko.bin", big);
  WriteFileBytes(source +
                     "/\xC5\xBE"
                     "aba.txt",
                 "žaba"_cp1250);  // žaba on disk

  struct Case {
    std::string params;
    std::string file;  // on disk, below the root
    std::string content;
    time_t time;  // 0: the time of writing
  };
  const Case cases[] = {
      {"\\kratko.txt", "kratko.txt", "novo", 0},
      {"\\veliko.bin,\"2008-03-15 9-05-09\"", "veliko.bin", big,
       LocalDateTimeToUnix(At(2008, 3, 15, 9, 5, 8))},
      {"\\kratko.txt,\"2008-03-15\",ignorirano", "kratko.txt", "novo",
       LocalDateTimeToUnix(At(2008, 3, 15))},
      {"\\kratko.txt,\"1975-01-01 10-00-00\"", "kratko.txt", "novo", 0},  // not an MS-DOS time
      {"\\\x9E"
       "aba.txt,2010-01-01",
       "\xC5\xBE"
       "aba.txt",
       "žaba"_cp1250, LocalDateTimeToUnix(At(2010, 1, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Run("insert_file", c.params);
    EXPECT_EQ(ReadFileBytes(root + "/" + c.file), c.content);
    if (c.time)
      EXPECT_EQ(Modified(root + "/" + c.file), c.time);
    else
      EXPECT_GE(Modified(root + "/" + c.file), start);
  }
  EXPECT_TRUE(TemporaryFilesIn(root).empty());
}

TEST_F(FileCommands, ReceivedTimesAreSetByTheOffsetOfTheRunAndScanBackUnchanged) {
  testing::InTimeZone zagreb("Europe/Zagreb");  // UTC+1 in winter, UTC+2 in summer
  WriteFileBytes(source + "/f", "sadržaj"_cp1250);
  struct Case {
    const char* label;
    time_t now;  // the run's start
    const char* text;
    time_t utc;
  };
  const Case cases[] = {
      {"a July time in December", testing::kWinterNoon, "2024-07-15 14-00-00", 1721048400},
      {"a July time in July", testing::kSummerNoon, "2024-07-15 14-00-00", 1721044800},
      {"a January time in July", testing::kSummerNoon, "2024-01-15 14-00-00", 1705320000},
      {"a January time in December", testing::kWinterNoon, "2024-01-15 13-00-00", 1705320000},
      // The hour the zone skips in spring and the one it repeats in autumn.
      {"the spring-forward hour in winter", testing::kWinterNoon, "2024-03-31 2-30-00", 1711848600},
      {"the spring-forward hour in summer", testing::kSummerNoon, "2024-03-31 2-30-00", 1711845000},
      {"the repeated autumn hour in summer", testing::kSummerNoon, "2024-10-27 2-30-00",
       1729989000},
      {"the repeated autumn hour in winter", testing::kWinterNoon, "2024-10-27 2-30-00",
       1729992600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TFileTimeZone run_zone = TFileTimeZone::At(c.now);
    TTaskList list;
    list.SetRootPath(root);
    list.SetSource(source);
    list.SetFileTimeZone(run_zone);
    list.LoadFromXML(std::string("<xml><task>insert_file<param>\\f,\"") + c.text +
                     "\"</param></task></xml>");
    list.Execute(false);
    EXPECT_EQ(Modified(root + "/f"), c.utc);
    // Scanned by the same run: the time the server sent.
    TDirectory scanned;
    TLoader::LoadFromFolder(root, &scanned, TScanNotice(), TStaleTemporaries::Keep, run_zone);
    ASSERT_EQ(scanned.FileCount(), 1);
    EXPECT_EQ(TLoader::DateTimeToText(scanned.File(0)->DateModified()), c.text);
  }
}

TEST_F(FileCommands, InsertFileFailuresLeaveTheOldFileAndNoTemporary) {
  WriteFileBytes(root + "/f.txt", "staro");
  WriteFileBytes(source + "/f.txt", "novo");
  struct Case {
    std::string params;
    std::string message;
  };
  const Case cases[] = {
      {"\\f.txt,\"15-03-2008\"", "'15-03-2008' is not a valid date and time"},
      {"\\f.txt dodatak", "'dodatak' is not a valid date and time"},  // blank splits
      {"\\f.txt,", "'' is not a valid date and time"},
      {"", "List index out of bounds (0)"},
      {"\\nema.txt", "Cannot open file \"" + source + "/nema.txt\". No such file or directory"},
      {"\\f.txt\\x", "Cannot create file \"" + root + "/f.txt/x\". Not a directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Failure("insert_file", c.params), c.message) << c.params;
    EXPECT_EQ(ReadFileBytes(root + "/f.txt"), "staro");
    EXPECT_FALSE(Exists(root + "/nema.txt"));
    EXPECT_TRUE(TemporaryFilesIn(root).empty());
  }
  mkdir((root + "/mapa").c_str(), 0755);  // a folder where the file should go
  WriteFileBytes(source + "/mapa", "x");
  EXPECT_EQ(Failure("insert_file", "\\mapa"),
            "Cannot create file \"" + root + "/mapa\". Is a directory");
  EXPECT_TRUE(TemporaryFilesIn(root).empty());
}

TEST_F(FileCommands, DeleteFileRemovesOnlyFilesAndNamesWhatItCouldNotDelete) {
  WriteFileBytes(root + "/f", "x");
  mkdir((root + "/mapa").c_str(), 0755);
  Run("delete_file", "\\f");
  EXPECT_FALSE(Exists(root + "/f"));
  EXPECT_EQ(Failure("delete_file", "\\f"), "Brisanje '" + root + "/f' nije moguće"_cp1250);
  EXPECT_EQ(Failure("delete_file", "\\mapa"), "Brisanje '" + root + "/mapa' nije moguće"_cp1250);
  EXPECT_TRUE(Exists(root + "/mapa"));
}

TEST_F(FileCommands, UpdateFileReplacesAnExistingFileOnly) {
  WriteFileBytes(root + "/f", "staro");
  WriteFileBytes(source + "/f", "novo");
  Run("update_file", "\\f,\"2011-06-07 8-09-10\"");
  EXPECT_EQ(ReadFileBytes(root + "/f"), "novo");
  EXPECT_EQ(Modified(root + "/f"), LocalDateTimeToUnix(At(2011, 6, 7, 8, 9, 10)));

  // Missing: fails like delete_file, before the (equally missing) source is
  // read, which would have failed with "Cannot open file".
  EXPECT_EQ(Failure("update_file", "\\nema"), "Brisanje '" + root + "/nema' nije moguće"_cp1250);
  EXPECT_EQ(Failure("update_file", "\\nema,\"loše\""_cp1250),
            "Brisanje '" + root + "/nema' nije moguće"_cp1250);
  mkdir((root + "/mapa").c_str(), 0755);
  EXPECT_EQ(Failure("update_file", "\\mapa"), "Brisanje '" + root + "/mapa' nije moguće"_cp1250);

  // A failed fetch or a bad time leaves the old file as it was.
  WriteFileBytes(root + "/g", "staro");
  EXPECT_EQ(Failure("update_file", "\\g"),
            "Cannot open file \"" + source + "/g\". No such file or directory");
  EXPECT_EQ(Failure("update_file", "\\g,x"), "'x' is not a valid date and time");
  EXPECT_EQ(ReadFileBytes(root + "/g"), "staro");
  EXPECT_TRUE(TemporaryFilesIn(root).empty());
}

// A project with links: `link` and `rel` lead to a folder outside the root
// (absolute and relative), `tajna` to a file there; `unutra` leads to the
// folder `stvarno` inside the root, whose `izlaz` leads outside again.
class LinkedProject : public FileCommands {
 protected:
  LinkedProject() {
    mkdir(outside.c_str(), 0755);
    WriteFileBytes(outside + "/v", "vani");
    mkdir((outside + "/sub").c_str(), 0755);
    WriteFileBytes(outside + "/sub/w", "vani");
    mkdir((root + "/stvarno").c_str(), 0755);
    EXPECT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
    EXPECT_EQ(symlink("../vani", (root + "/rel").c_str()), 0);
    EXPECT_EQ(symlink((outside + "/v").c_str(), (root + "/tajna").c_str()), 0);
    EXPECT_EQ(symlink("stvarno", (root + "/unutra").c_str()), 0);
    EXPECT_EQ(symlink("../../vani", (root + "/stvarno/izlaz").c_str()), 0);
    for (const char* folder : {"/link", "/unutra", "/unutra/sub"}) {
      mkdir((source + folder).c_str(), 0755);
      for (const char* name : {"/x", "/v", "/y"}) WriteFileBytes(source + folder + name, "novo");
    }
    WriteFileBytes(source + "/tajna", "novo");
  }
  std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> picture;
    Picture(outside, "", picture);
    return picture;
  }

  std::string outside = temp / "vani";
};

TEST_F(LinkedProject, TasksThroughALinkLeadingOutsideAreRefusedAndTouchNothing) {
  const std::map<std::string, std::string> before = Outside();
  const char* commands[][2] = {
      {"insert_file", "\\%s\\x"},  {"insert_file", "\\%s\\sub\\y,\"2008-03-15\""},
      {"insert_dir", "\\%s\\d"},   {"delete_file", "\\%s\\v"},
      {"delete_dir", "\\%s\\sub"}, {"update_file", "\\%s\\v"},
  };
  for (const char* link : {"link", "rel", "unutra\\izlaz"}) {
    for (const auto& [command, format] : commands) {
      std::string params = Format(format, {link});
      std::string path = params.substr(0, params.find(','));
      std::string expected = "Nedozvoljena putanja '" + path + "'";
      EXPECT_EQ(Failure(command, params), expected) << command << " " << params;
    }
  }
  EXPECT_EQ(Outside(), before);
  EXPECT_TRUE(TemporaryFilesIn(outside).empty());
}

TEST_F(LinkedProject, LinksInsideTheRootWorkAndALastNameIsNeverFollowed) {
  time_t given = LocalDateTimeToUnix(At(2011, 6, 7, 8, 9, 10));
  struct Case {
    const char* command;
    const char* params;
    std::function<void()> check;
  };
  const std::string real = root + "/stvarno";
  const Case cases[] = {
      {"insert_dir", "\\unutra\\sub", [&] { EXPECT_TRUE(Exists(real + "/sub")); }},
      {"insert_file", "\\unutra\\sub\\x,\"2011-06-07 8-09-10\"",
       [&] { EXPECT_EQ(ReadFileBytes(real + "/sub/x"), "novo"); }},
      {"update_file", "\\unutra\\sub\\x,\"2011-06-07 8-09-10\"",
       [&] { EXPECT_EQ(Modified(real + "/sub/x"), given); }},
      {"delete_file", "\\unutra\\sub\\x", [&] { EXPECT_FALSE(Exists(real + "/sub/x")); }},
      {"delete_dir", "\\unutra\\sub",
       [&] {
         // Trashed under its own name, nothing left on the way.
         EXPECT_FALSE(Exists(real + "/sub"));
         EXPECT_FALSE(Exists(root + "/sub"));
         EXPECT_TRUE(Exists(scratch_home.home / "data/Trash/files/sub"));
       }},
      // The link itself is the target: it is replaced or removed, and what it
      // points to stays as it is.
      {"insert_dir", "\\link", [&] { EXPECT_FALSE(Exists(root + "/link/link")); }},
      {"update_file", "\\tajna", [&] { EXPECT_EQ(ReadFileBytes(root + "/tajna"), "novo"); }},
      {"delete_file", "\\tajna", [&] { EXPECT_FALSE(Exists(root + "/tajna")); }},
      {"delete_dir", "\\rel", [&] { EXPECT_FALSE(Exists(root + "/rel")); }},
  };
  const std::map<std::string, std::string> before = Outside();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.params);
    EXPECT_EQ(Failure(c.command, c.params), "");
    c.check();
  }
  EXPECT_EQ(Outside(), before);
}

// Points a link elsewhere while the list runs.
class RepointCommand : public TzeCommand {
 public:
  void Execute(const std::string& RootPath, const std::string&,
               const std::string& Params) const override {
    unlink(RootPath.c_str());
    EXPECT_EQ(symlink(Params.c_str(), RootPath.c_str()), 0);
  }
};
RepointCommand repoint;

TEST_F(FileCommands, ARootThatIsALinkCountsAsTheFolderItLedToWhenTheListBegan) {
  RegisterCommand("repoint", repoint);
  std::string link = temp / "korijen";
  std::string other = temp / "drugdje";
  mkdir(other.c_str(), 0755);
  ASSERT_EQ(symlink(root.c_str(), link.c_str()), 0);
  for (const char* name : {"a", "b"}) WriteFileBytes(source + "/" + name, name);
  TTaskList list;
  list.SetRootPath(link);
  list.SetSource(source);
  list.LoadFromXML(
      "<r><task>insert_file<param>\\a</param></task>"
      "<task>repoint<param>" +
      other +
      "</param></task>"
      "<task>insert_file<param>\\b,\"2009-01-02 3-04-06\"</param></task>"
      "<task>insert_dir<param>\\c</param></task></r>");
  list.Execute(false);
  EXPECT_EQ(ReadFileBytes(root + "/a"), "a");
  EXPECT_EQ(ReadFileBytes(root + "/b"), "b");
  EXPECT_EQ(Modified(root + "/b"), LocalDateTimeToUnix(At(2009, 1, 2, 3, 4, 6)));
  EXPECT_TRUE(Exists(root + "/c"));
  std::map<std::string, std::string> elsewhere;
  Picture(other, "", elsewhere);
  EXPECT_EQ(elsewhere, (std::map<std::string, std::string>{{"", "dir"}}));
}

// A run opens its root before the scan and gives it to the list: the tasks
// land in the folder the path led to then, not where it leads when the list
// executes. A root path set afterwards is one the opened root is not for.
TEST_F(FileCommands, AListWorksBelowTheRootItWasGivenForItsRootPath) {
  std::string link = temp / "korijen";
  std::string other = temp / "drugdje";
  mkdir(other.c_str(), 0755);
  WriteFileBytes(source + "/a", "a");
  const std::string tasks =
      "<r><task>insert_file<param>\\a,\"2009-01-02 3-04-06\"</param></task>"
      "<task>insert_dir<param>\\c</param></task></r>";
  struct Case {
    const char* name;
    bool path_set_again;
    std::string lands_in, untouched;
  };
  for (const Case& c :
       {Case{"repointed", false, root, other}, Case{"path set again", true, other, root}}) {
    SCOPED_TRACE(c.name);
    unlink(link.c_str());
    ASSERT_EQ(symlink(root.c_str(), link.c_str()), 0);
    TTaskList list;
    list.SetRootPath(link);
    list.SetRoot(OpenProjectRoot(link));
    list.SetSource(source);
    unlink(link.c_str());
    ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
    if (c.path_set_again) list.SetRootPath(link);
    list.LoadFromXML(tasks);
    list.Execute(false);
    EXPECT_EQ(ReadFileBytes(c.lands_in + "/a"), "a");
    EXPECT_EQ(Modified(c.lands_in + "/a"), LocalDateTimeToUnix(At(2009, 1, 2, 3, 4, 6)));
    EXPECT_TRUE(Exists(c.lands_in + "/c"));
    EXPECT_FALSE(Exists(c.untouched + "/a"));
    EXPECT_FALSE(Exists(c.untouched + "/c"));
    std::filesystem::remove_all(c.lands_in + "/c");
    std::filesystem::remove(c.lands_in + "/a");
  }
}

// Records the modification time of a file while the list is still running.
class ProbeCommand : public TzeCommand {
 public:
  void Execute(const std::string& RootPath, const std::string&,
               const std::string& Params) const override {
    seen.push_back(Modified(RootPath + Params));
  }
  mutable std::vector<time_t> seen;
};
ProbeCommand probe;

TEST_F(FileCommands, TimesAreSetOnlyWhenTheTaskListEnds) {
  RegisterCommand("probe", probe);
  probe.seen.clear();
  for (const char* name : {"a", "b", "c"}) WriteFileBytes(source + "/" + name, name);
  time_t given = LocalDateTimeToUnix(At(2009, 1, 2, 3, 4, 6));
  TTaskList list;
  list.SetRootPath(root);
  list.SetSource(source);
  list.LoadFromXML(
      "<r>"
      "<task>insert_file<param>\\a,\"2009-01-02 3-04-06\"</param></task>"
      "<task>probe<param>/a</param></task>"
      // Written again without a time: the earlier time must not be applied.
      "<task>insert_file<param>\\b,\"2009-01-02 3-04-06\"</param></task>"
      "<task>insert_file<param>\\b</param></task>"
      "<task>insert_file<param>\\c,\"2009-01-02 3-04-06\"</param></task>"
      "<task>insert_file<param>\\nema</param></task>"
      "</r>");
  EXPECT_THROW(list.Execute(false), Exception);
  ASSERT_EQ(probe.seen.size(), 1u);
  EXPECT_NE(probe.seen[0], given);  // still the time of writing
  EXPECT_EQ(Modified(root + "/a"), given);
  EXPECT_NE(Modified(root + "/b"), given);
  EXPECT_EQ(Modified(root + "/c"), given);  // set although the list failed later
}

}  // namespace
}  // namespace zelmora
