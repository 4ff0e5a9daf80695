// The configuration file: where it is, how it reads (a table of files), the
// exact bytes it is written as, and what a failed read or save leaves behind.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/default_module.h"
#include "core/testing/module_fixture.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "testsupport/temp_folder.h"
#include "web/access_file.h"
#include "web/http_server.h"

namespace zelmora {
namespace {

using testing::ConfigFolders;
using testing::ReadFileBytes;
using testing::RecordingApplication;
using testing::TempFolder;
using testing::WriteFileBytes;
using Projects = std::vector<std::pair<std::string, std::string>>;

// Flattens the project list into name and path pairs, keeping order and duplicates, so that one
// EXPECT_EQ compares the whole list and prints it when it differs.
Projects ProjectsOf(const TdmDefaultZelmoraC& module) {
  Projects result;
  for (const TzeProject& p : module.Settings().Projects) result.emplace_back(p.Name, p.Path);
  return result;
}

// Texts of the event log, oldest first.
std::vector<std::string> LogTexts(const TtuEventLog& log) {
  // The log numbers its entries from the newest, so Items(0) is the last one written. Walking down
  // from Count() - 1 puts them in the order they happened. The index is signed: with an empty log
  // it starts at -1 and the loop is not entered.
  std::vector<std::string> texts;
  for (int32_t i = log.Count() - 1; i >= 0; --i) texts.push_back(log.Items(i).Text);
  return texts;
}

// The names come in whatever order the file system lists them. A caller that expects more than one
// entry has to sort them first. A folder that does not exist throws instead of giving an empty
// list.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// Runs the rest of a death-test child as an unprivileged user, so that file
// permissions hold also when the tests run as root.
void DropPrivilegesIfRoot() {
  // Without root there is nothing to give up, and the calls below would fail for lack of rights,
  // so an ordinary user's run goes on unchanged.
  if (::geteuid() != 0) return;
  // The order matters: groups and group id go first, because once setuid has given up root the
  // process may no longer change them. The ids are plain numbers, so no account is looked up.
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
    // Going on as root would let the file permissions under test be ignored. Exit code 2 makes the
    // surrounding EXPECT_EXIT fail, as it waits for 0, and _Exit ends the child without running
    // destructors or exit handlers.
    std::fprintf(stderr, "cannot drop privileges\n");
    std::_Exit(2);
  }
}

// One file and everything a start must make of it. The table fills the fields by position, so a
// new field belongs at the end, with a default, or every row has to change.
struct LoadCase {
  const char* label;
  std::string file;  // empty: no file at all
  std::string host;
  int32_t port;
  int32_t http_port;
  int32_t poll_interval;
  Projects projects;
  // Left empty, it still asserts something: the load must then log none of the warnings that the
  // test filters out.
  std::string logged = "";  // a warning the load must log, if any
};

// Carries no state of its own. Each row builds its own folders, application and module in the test
// body, so no row sees another's file.
class ConfigLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ConfigLoadTest, ReadsSettings) {
  const LoadCase& c = GetParam();
  // Folders and application have to exist before the module: its constructor already looks for the
  // file, reads it and reports what fails.
  ConfigFolders folders;
  RecordingApplication app;
  // An empty text means that no file is written, so a file of zero length cannot be expressed in
  // this table. That one is a failed load and is tested with the other files that do not load.
  if (!c.file.empty()) WriteFileBytes(folders.ConfigAtCommonLocation(), c.file);

  TdmDefaultZelmoraC module(nullptr);

  // Holds for the rows with a bad port or interval too: such a value costs a log entry at most and
  // is not reported as a failed load.
  EXPECT_THAT(app.reports, ::testing::IsEmpty());
  EXPECT_EQ(module.Settings().Server, c.host);
  EXPECT_EQ(module.Settings().Port, c.port);
  // The web server's port is derived from the configured one by adding 2, so 2000 in the file
  // gives 2002 here.
  EXPECT_EQ(module.ZeCHTTPServer->DefaultPort(), c.http_port);
  EXPECT_EQ(module.PollInterval(), c.poll_interval);
  EXPECT_EQ(ProjectsOf(module), c.projects);
  // Only the two kinds of warning about numbers are collected. Other entries, such as the one
  // about a server address that is not set, are left out, so rows without an address need not list
  // it.
  std::vector<std::string> warnings;
  for (const std::string& text : LogTexts(*module.EventLog)) {
    if (text.starts_with("Neispravan") || text.starts_with("Interval sinkronizacije"))
      warnings.push_back(text);
  }
  // Compares whole lists, so a warning logged twice fails just as a missing one does.
  EXPECT_EQ(warnings,
            c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
}

// The default project of these tests' module (the desktop program's): a user
// other than root has it in the home folder.
const Projects kDefaultProjects = {
    {"tumel", RunsAsRoot() ? "/opt/tumel" : Utf8ToCp1250Lossy(UserHomeFolder()) + "/tumel"}};

// Takes both numbers as text so that a row can also pass what is no number, such as "abc" or "5m".
// The file has no projects element, which is why its rows expect the default project.
std::string ServerOnly(const std::string& port, const std::string& poll) {
  return "<xml><serversettings><serveradress>h</serveradress><defaultport>" + port +
         "</defaultport><defaultpollinterval>" + poll +
         "</defaultpollinterval></serversettings></xml>";
}

// The labels become test names, so they must be unique and hold only letters and digits. The
// port's upper bound follows from the web port: 65533 + 2 is 65535, the highest port there is,
// while 65534 + 2 is 65536 and is refused. A leading $ marks hexadecimal: $7B6 is 7*256 + 11*16 +
// 6 = 1974. Text that is no integer takes the default without a warning, and "5m" counts as such
// text: it gives 60, not 5.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigLoadTest,
    ::testing::Values(
        LoadCase{"NoFile", "", "", 1974, 1976, 60, kDefaultProjects},
        LoadCase{
            "Complete",
            "<xml>\r\n<serversettings>\r\n<serveradress>sync.local</serveradress>\r\n"
            "<defaultport>2000</defaultport>\r\n<defaultpollinterval>5</defaultpollinterval>\r\n"
            "</serversettings>\r\n<projects>\r\n<project>\r\n<name>alfa</name>\r\n"
            "<path>/srv/alfa</path>\r\n</project>\r\n<project>\r\n<name>beta</name>\r\n"
            "<path>/srv/beta</path>\r\n</project>\r\n</projects>\r\n</xml>\r\n",
            "sync.local",
            2000,
            2002,
            5,
            {{"alfa", "/srv/alfa"}, {"beta", "/srv/beta"}}},
        LoadCase{"NamesInOtherCaseAndAnyRoot",
                 "<Config><ServerSettings><ServerAdress>H</ServerAdress>"
                 "<DefaultPort>1000</DefaultPort><DEFAULTPOLLINTERVAL>7</DEFAULTPOLLINTERVAL>"
                 "</ServerSettings><PROJECTS><PROJECT><NAME>a</NAME><Path>/a</Path></PROJECT>"
                 "</PROJECTS></Config>",
                 "H",
                 1000,
                 1002,
                 7,
                 {{"a", "/a"}}},
        LoadCase{"PortNotAnInteger", ServerOnly("abc", "60"), "h", 1974, 1976, 60,
                 kDefaultProjects},
        LoadCase{"PortInHex", ServerOnly("$7B6", "60"), "h", 1974, 1976, 60, kDefaultProjects},
        // A number that is no port (the web port, port + 2, must be one too)
        // is logged and the default taken.
        LoadCase{"PortLowest", ServerOnly("1", "60"), "h", 1, 3, 60, kDefaultProjects},
        LoadCase{"PortHighest", ServerOnly("65533", "60"), "h", 65533, 65535, 60, kDefaultProjects},
        LoadCase{"PortZero", ServerOnly("0", "60"), "h", 1974, 1976, 60, kDefaultProjects,
                 "Neispravan port '0'"},
        LoadCase{"PortNegative", ServerOnly("-2", "60"), "h", 1974, 1976, 60, kDefaultProjects,
                 "Neispravan port '-2'"},
        LoadCase{"PortWebPortBeyondRange", ServerOnly("65534", "60"), "h", 1974, 1976, 60,
                 kDefaultProjects, "Neispravan port '65534'"},
        LoadCase{"Port70000", ServerOnly("70000", "60"), "h", 1974, 1976, 60, kDefaultProjects,
                 "Neispravan port '70000'"},
        LoadCase{"PortLargestInteger", ServerOnly("2147483647", "60"), "h", 1974, 1976, 60,
                 kDefaultProjects, "Neispravan port '2147483647'"},
        LoadCase{"PortAllBitsInHex", ServerOnly("$FFFFFFFF", "60"), "h", 1974, 1976, 60,
                 kDefaultProjects, "Neispravan port '$FFFFFFFF'"},
        // Taken as written; 0 or less: the loop runs at every tick.
        LoadCase{"PollOne", ServerOnly("1974", "1"), "h", 1974, 1976, 1, kDefaultProjects},
        LoadCase{"PollZero", ServerOnly("1974", "0"), "h", 1974, 1976, 0, kDefaultProjects,
                 "Interval sinkronizacije je 0 min: sinkronizacije slijede jedna za drugom bez "
                 "pauze"},
        LoadCase{"PollNegative", ServerOnly("1974", "-1"), "h", 1974, 1976, -1, kDefaultProjects,
                 "Interval sinkronizacije je -1 min: sinkronizacije slijede jedna za drugom bez "
                 "pauze"},
        LoadCase{"PollTrailingLetters", ServerOnly("1974", "5m"), "h", 1974, 1976, 60,
                 kDefaultProjects},
        LoadCase{"IncompleteProjectsSkipped",
                 "<xml><projects><project><name>no path</name></project>"
                 "<project><path>/no/name</path></project>"
                 "<project><name> \t </name><path>/blank/name</path></project>"
                 "<project><name>ok</name><path>/ok</path></project></projects></xml>",
                 "",
                 1974,
                 1976,
                 60,
                 {{"ok", "/ok"}}},
        LoadCase{"AllProjectsSkipped",
                 "<xml><projects><project><name>x</name></project></projects></xml>", "", 1974,
                 1976, 60, kDefaultProjects},
        LoadCase{"DuplicateNamesKeptInOrder",
                 "<xml><projects><project><name>p</name><path>/1</path></project>"
                 "<other/><project><name>p</name><path>/2</path></project></projects></xml>",
                 "",
                 1974,
                 1976,
                 60,
                 {{"p", "/1"}, {"p", "/2"}}},
        LoadCase{"LoneLineFeedsAndCarriageReturns",
                 "<xml>\n<serversettings>\r<serveradress>\n h \n</serveradress>\n"
                 "</serversettings>\r</xml>",
                 "h", 1974, 1976, 60, kDefaultProjects},
        LoadCase{"HighBytesKept",
                 "<xml><projects><project><name>\x8A\x9A\xC8\xE8\xD0\xF0\x8E\x9E</name>"
                 "<path>/srv/\xA9uma</path></project></projects></xml>",
                 "",
                 1974,
                 1976,
                 60,
                 {{"\x8A\x9A\xC8\xE8\xD0\xF0\x8E\x9E", "/srv/\xA9uma"}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.label; });

// Pins the complete log of a start, once with a file and once without. ElementsAre allows no extra
// entry, so a new log line in the load has to be added here as well.
TEST(ConfigFileTest, LogsEachStepOfALoad) {
  ConfigFolders folders;
  RecordingApplication app;
  // The second project begins after 63 characters: 15 for the two opening tags and 48 for the
  // whole first project. Columns count from 1, hence "stupac 64" in the expected log.
  WriteFileBytes(folders.ConfigAtCommonLocation(),
                 "<xml><projects><project><name>a</name><path>/a</path></project>"
                 "<project><name>b</name></project></projects></xml>");
  TdmDefaultZelmoraC with_file(nullptr);
  EXPECT_THAT(
      LogTexts(*with_file.EventLog),
      ::testing::ElementsAre("Inicijalizacija podataka", "Lociranje konfiguracijske datoteke",
                             "Dohvat postavki iz " + folders.ConfigAtCommonLocation(),
                             // What the file lacks is said once, right after it is read.
                             "Adresa sinkronizacijskog servera nije postavljena",
                             "Projekt b bez putanje (redak 1, stupac 64)",
                             "Dohvat postavki spajanja", "Dohvat projekata", "Dohvat projekta a"));
  // The two problems are the server address that is not set and project b, which has no path. Both
  // are also among the log entries above.
  EXPECT_EQ(with_file.ConfigProblems().Count, 2u);

  // The second module starts in the same folders, now without the file, and takes the branch that
  // creates the default project.
  std::filesystem::remove(folders.ConfigAtCommonLocation());
  TdmDefaultZelmoraC without_file(nullptr);
  EXPECT_THAT(
      LogTexts(*without_file.EventLog),
      ::testing::ElementsAre("Inicijalizacija podataka", "Lociranje konfiguracijske datoteke",
                             "Konfiguracijska datoteka " + folders.ConfigAtCommonLocation() +
                                 " ne postoji: koriste se zadane postavke",
                             "Dohvat postavki spajanja", "Dohvat projekata",
                             "Nema definiranih projekata, kreira se dafault projekt tumel"));
  // A file that is not there is a normal start on the defaults. Only a file that exists and cannot
  // be used counts as a failed load.
  EXPECT_FALSE(without_file.CreationLoadFailed());
}

TEST(ConfigFileTest, FileBesideTheProgramWinsForReadingAndSaving) {
  ConfigFolders folders;
  RecordingApplication app;
  // The two files differ in both numbers, so the port that is read tells which of them was chosen.
  const std::string common = ServerOnly("1000", "1");
  WriteFileBytes(folders.ConfigAtCommonLocation(), common);
  WriteFileBytes(folders.ConfigBesideProgram(), ServerOnly("2000", "2"));

  TdmDefaultZelmoraC module(nullptr);
  EXPECT_EQ(module.ConfigFileName(), folders.ConfigBesideProgram());
  EXPECT_EQ(module.Settings().Port, 2000);

  // Changing one value makes the save visible in the file beside the program. The common file must
  // still have its old bytes afterwards: a save goes to the one file that was read and does not
  // touch the other.
  EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 9; });
  module.SaveSettings();
  EXPECT_THAT(ReadFileBytes(folders.ConfigBesideProgram()),
              ::testing::HasSubstr("<defaultpollinterval>9</defaultpollinterval>"));
  EXPECT_EQ(ReadFileBytes(folders.ConfigAtCommonLocation()), common);
}

TEST(ConfigFileTest, WithoutAFileBesideTheProgramSavingGoesToTheCommonLocation) {
  ConfigFolders folders;
  RecordingApplication app;
  TdmDefaultZelmoraC module(nullptr);
  // The name is settled even when there is no file yet, so a later save knows where to go.
  EXPECT_EQ(module.ConfigFileName(), folders.ConfigAtCommonLocation());

  module.SaveSettings();
  EXPECT_TRUE(std::filesystem::exists(folders.ConfigAtCommonLocation()));
  EXPECT_THAT(FilesIn(folders.Program().Path()), ::testing::IsEmpty());
  std::vector<std::string> log = LogTexts(*module.EventLog);
  // Has to be an ASSERT: with fewer than three entries, end() - 3 below would point before the
  // start of the vector.
  ASSERT_GE(log.size(), 3u);
  // Only the tail is compared, since the entries of the start come before it. A save logs its
  // steps in the order in which it writes the file.
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ::testing::ElementsAre("Snimanje postavki", "Snimanje postavki spajanja",
                                     "Snimanje projekata"));
}

TEST(ConfigFileTest, WritesExactlyTheSettingsInTheirOrder) {
  ConfigFolders folders;
  RecordingApplication app;
  // Unknown elements of the old file do not survive a save.
  WriteFileBytes(folders.ConfigAtCommonLocation(),
                 "<xml><unknown>x</unknown><serversettings><extra>1</extra>"
                 "<serveradress>old</serveradress></serversettings></xml>");
  TdmDefaultZelmoraC module(nullptr);
  // The values cover what the writer could get wrong: characters that XML must escape, a negative
  // interval, two projects of the same name and a byte above 127.
  EditSettings(module, [&](TzeSettings& s) {
    s.Server = "a<b&\"c'";
    s.Port = 2000;
    s.PollInterval = -1;
    s.Projects.clear();
    s.Projects.push_back({"p", "/srv/p"});
    s.Projects.push_back({"p", "/srv/\x8A"});
  });

  module.SaveSettings();

  // The whole file is compared byte by byte, including the carriage return and line feed after
  // each tag line. The byte 8A is written raw, not as a character reference, because the file is
  // in the code page the settings use in memory.
  EXPECT_EQ(ReadFileBytes(folders.ConfigAtCommonLocation()),
            "<xml>\r\n"
            "<serversettings>\r\n"
            "<serveradress>a&lt;b&amp;&quot;c&apos;</serveradress>\r\n"
            "<defaultport>2000</defaultport>\r\n"
            "<defaultpollinterval>-1</defaultpollinterval>\r\n"
            "</serversettings>\r\n"
            "<projects>\r\n"
            "<project>\r\n<name>p</name>\r\n<path>/srv/p</path>\r\n</project>\r\n"
            "<project>\r\n<name>p</name>\r\n<path>/srv/\x8A</path>\r\n</project>\r\n"
            "</projects>\r\n"
            "</xml>\r\n");

  // The two empty values are written differently: an empty address keeps its element, while an
  // empty project list leaves out the projects element altogether. A start that reads such a file
  // therefore creates the default project, as the rows built with ServerOnly show.
  EditSettings(module, [&](TzeSettings& s) {
    s.Projects.clear();
    s.Server = "";
  });
  module.SaveSettings();
  EXPECT_EQ(ReadFileBytes(folders.ConfigAtCommonLocation()),
            "<xml>\r\n<serversettings>\r\n<serveradress></serveradress>\r\n"
            "<defaultport>2000</defaultport>\r\n<defaultpollinterval>-1</defaultpollinterval>\r\n"
            "</serversettings>\r\n</xml>\r\n");
}

TEST(ConfigFileTest, EveryHighByteSurvivesALoadAndASave) {
  ConfigFolders folders;
  RecordingApplication app;
  std::string high;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end. The result is 128 bytes, among them the few that Windows-1250 assigns to no character.
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  // Laid out exactly as a save writes it, so that the comparison at the end can be for equal
  // bytes. The run begins with 80, which cannot start a UTF-8 sequence, so the file is read as
  // Windows-1250.
  const std::string file =
      "<xml>\r\n<serversettings>\r\n<serveradress>" + high +
      "</serveradress>\r\n"
      "<defaultport>1974</defaultport>\r\n<defaultpollinterval>60</defaultpollinterval>\r\n"
      "</serversettings>\r\n<projects>\r\n<project>\r\n<name>" +
      high + "</name>\r\n<path>/" + high + "</path>\r\n</project>\r\n</projects>\r\n</xml>\r\n";
  WriteFileBytes(folders.ConfigAtCommonLocation(), file);

  TdmDefaultZelmoraC module(nullptr);
  // The load is checked before the save, so that a wrong result can be traced to one of the two.
  // The parentheses around the braces keep the macro from splitting its arguments at the comma
  // inside them.
  ASSERT_EQ(ProjectsOf(module), (Projects{{high, "/" + high}}));
  module.SaveSettings();

  EXPECT_EQ(ReadFileBytes(folders.ConfigAtCommonLocation()), file);
}

TEST(ConfigFileTest, AFileSavedAsUtf8GivesTheSettingsOfItsWindows1250Form) {
  // The file as a save writes it (Windows-1250), and the same text as an
  // editor saves it: UTF-8, with and without a byte order mark.
  const std::string cp1250 =
      "<xml>\r\n<serversettings>\r\n<serveradress>poslužitelj.šuma</serveradress>\r\n"_cp1250
      "<defaultport>2000</defaultport>\r\n<defaultpollinterval>5</defaultpollinterval>\r\n"
      "</serversettings>\r\n<projects>\r\n<project>\r\n<name>Čađa €</name>\r\n"_cp1250
      "<path>/srv/Košarka/Žuč</path>\r\n</project>\r\n</projects>\r\n</xml>\r\n"_cp1250;
  const std::string utf8 = Cp1250ToUtf8(cp1250);
  // Guards the test itself: if the conversion changed nothing, the UTF-8 cases would merely repeat
  // the first one.
  ASSERT_NE(utf8, cp1250);
  struct Case {
    const char* label;
    std::string file;
    bool read_as_utf8;
  };
  const Case cases[] = {{"Windows-1250", cp1250, false},
                        {"UTF-8", utf8, true},
                        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigFolders folders;
    RecordingApplication app;
    WriteFileBytes(folders.ConfigAtCommonLocation(), c.file);

    TdmDefaultZelmoraC module(nullptr);

    EXPECT_THAT(app.reports, ::testing::IsEmpty());
    EXPECT_EQ(module.Settings().Server, "poslužitelj.šuma"_cp1250);
    EXPECT_EQ(module.Settings().Port, 2000);
    EXPECT_EQ(module.PollInterval(), 5);
    EXPECT_EQ(ProjectsOf(module), (Projects{{"Čađa €"_cp1250, "/srv/Košarka/Žuč"_cp1250}}));
    std::vector<std::string> log = LogTexts(*module.EventLog);
    // The note is searched for by its Windows-1250 bytes, since the log holds its texts in that
    // code page whatever encoding the file had.
    const auto note =
        std::find(log.begin(), log.end(), "Konfiguracijska datoteka pročitana je kao UTF-8"_cp1250);
    if (c.read_as_utf8) {
      // Right after the file is named, before its settings are read.
      ASSERT_NE(note, log.end());
      // Stepping back from the note is allowed because the log already has entries from the start
      // of the load; the note cannot be the first.
      EXPECT_EQ(*(note - 1), "Dohvat postavki iz " + folders.ConfigAtCommonLocation());
    } else {
      EXPECT_EQ(note, log.end());
    }

    // Whatever encoding was read, the save writes Windows-1250 for this text, so all three cases
    // end with the same bytes. A UTF-8 file edited by hand is thus converted by the first save.
    module.SaveSettings();
    EXPECT_EQ(ReadFileBytes(folders.ConfigAtCommonLocation()), cp1250);

    // A reload (SIGHUP) reads the file the same way.
    WriteFileBytes(folders.ConfigAtCommonLocation(), c.file);
    // The reload would give the same projects the module already has. Clearing them first proves
    // that the list comes from the file again and is not left over.
    EditSettings(module, [&](TzeSettings& s) { s.Projects.clear(); });
    module.ReloadSettings();
    EXPECT_EQ(module.Settings().Server, "poslužitelj.šuma"_cp1250);
    EXPECT_EQ(ProjectsOf(module), (Projects{{"Čađa €"_cp1250, "/srv/Košarka/Žuč"_cp1250}}));
  }
}

// One rule: UTF-8 with a byte order mark, or well-formed UTF-8 with a
// multi-byte sequence whose every character Windows-1250 has; else
// Windows-1250. The project's name shows how the file was read.
TEST(ConfigFileTest, TheEncodingRule) {
  // The mark is kept apart from the name because it stands at the start of the file, while the
  // name's bytes lie in the middle of it.
  struct Case {
    const char* label;
    std::string name;  // the bytes of the project's name in the file
    bool marked;       // the file starts with UTF-8's byte order mark
    std::string read;  // the name as read (Windows-1250)
    bool read_as_utf8;
  };
  // In the first row the bytes C8 8A form a well-formed UTF-8 sequence, U+020A, but Windows-1250
  // has no such letter, so they are read as its own two letters. The row with E6 97 A5 goes the
  // same way with three bytes. ASCII is the same text in both encodings, so without a mark it
  // counts as Windows-1250 and no note is logged.
  const Case cases[] = {
      {"Windows-1250 whose bytes are also UTF-8 for a letter it lacks", "\xC8\x8A", false,
       "ČŠ"_cp1250, false},
      {"UTF-8 of Croatian letters", Cp1250ToUtf8("ČŠđ"_cp1250), false, "ČŠđ"_cp1250, true},
      {"UTF-8 behind a byte order mark", Cp1250ToUtf8("ČŠđ"_cp1250), true, "ČŠđ"_cp1250, true},
      {"Windows-1250 of Croatian letters", "ČŠđ"_cp1250, false, "ČŠđ"_cp1250, false},
      {"ASCII only", "abc", false, "abc", false},
      {"ASCII behind a byte order mark", "abc", true, "abc", true},
      // Well-formed UTF-8 of a character Windows-1250 lacks: no UTF-8 file
      // of ours, so its bytes are Windows-1250 text.
      {"UTF-8 of a letter Windows-1250 lacks", "\xE6\x97\xA5", false, "\xE6\x97\xA5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigFolders folders;
    RecordingApplication app;
    WriteFileBytes(folders.ConfigAtCommonLocation(),
                   std::string(c.marked ? "\xEF\xBB\xBF" : "") + "<xml><projects><project><name>" +
                       c.name + "</name><path>/a</path></project></projects></xml>");
    TdmDefaultZelmoraC module(nullptr);
    EXPECT_THAT(app.reports, ::testing::IsEmpty());
    EXPECT_EQ(ProjectsOf(module), (Projects{{c.read, "/a"}}));
    std::vector<std::string> log = LogTexts(*module.EventLog);
    // Counting instead of searching also catches a note that is logged twice, and for Windows-1250
    // files it demands that there is none.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "Konfiguracijska datoteka pročitana je kao UTF-8"_cp1250),
              c.read_as_utf8 ? 1 : 0);
  }
}

TEST(ConfigFileTest, ASavedFileReadsBackAsSaved) {
  ConfigFolders folders;
  RecordingApplication app;
  TdmDefaultZelmoraC module(nullptr);
  // "ÄŤ" in Windows-1250 is C4 8D, the UTF-8 of "č".
  for (const std::string value : {"xÄŤ"_cp1250, "Čađa €"_cp1250, "\xC8\x8A", "plain"}) {
    // The trace shows the raw bytes of the value. One module serves all the values, so each save
    // also overwrites the file of the value before it.
    SCOPED_TRACE(value);
    EditSettings(module, [&](TzeSettings& s) {
      s.Server = value;
      s.Projects = std::vector<TzeProject>{{value, "/" + value}};
    });
    module.SaveSettings();
    // Emptied in memory only; the file keeps what was saved. The reload has to bring the value
    // back, or the comparisons below fail.
    EditSettings(module, [&](TzeSettings& s) {
      s.Server = "";
      s.Projects.clear();
    });
    module.ReloadSettings();
    EXPECT_EQ(module.Settings().Server, value);
    EXPECT_EQ(ProjectsOf(module), (Projects{{value, "/" + value}}));
  }
  // The last value saved in the loop was "plain", which reads the same in either encoding, so the
  // file begins directly with the element and has no byte order mark.
  EXPECT_TRUE(ReadFileBytes(folders.ConfigAtCommonLocation()).starts_with("<xml>"));
  // Written as plain Windows-1250 this value would come back changed: its bytes C4 8D are also
  // UTF-8 for a letter that Windows-1250 has, so the reading rule would take the file for UTF-8.
  // The save avoids this by writing UTF-8 with a byte order mark, which settles the encoding for
  // the next load.
  EditSettings(module, [&](TzeSettings& s) { s.Server = "xÄŤ"_cp1250; });
  module.SaveSettings();
  EXPECT_TRUE(ReadFileBytes(folders.ConfigAtCommonLocation()).starts_with("\xEF\xBB\xBF<xml>"));
}

TEST(ConfigFileTest, SaveIntoAMissingFolderFailsAndCreatesNothing) {
  // The desktop program run by a user makes its own folder on the first save.
  if (!RunsAsRoot()) GTEST_SKIP() << "only root's common folder is never made";
  // The module is still created without trouble, because a missing file only means defaults. The
  // missing folder matters first when something is saved.
  ConfigFolders folders(/*create_common_folders=*/false);
  RecordingApplication app;
  TdmDefaultZelmoraC module(nullptr);

  // A try block is used because the exact message is checked along with the type. FAIL leaves the
  // test at once, so a save that succeeds cannot slip past the catch.
  try {
    module.SaveSettings();
    FAIL() << "saving into a missing folder succeeded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + folders.ConfigAtCommonLocation() +
                               "\". No such file or directory");
  }
  // Looks at the top of the common location, so even a first level of the missing folders would be
  // noticed.
  EXPECT_THAT(FilesIn(folders.Common().Path()), ::testing::IsEmpty());
  EXPECT_THAT(FilesIn(folders.Program().Path()), ::testing::IsEmpty());
}

TEST(ConfigFileDeathTest, SaveIntoAReadOnlyFolderKeepsTheOldFile) {
  ConfigFolders folders;
  // The folder is closed for writing below while the file in it stays readable, so the load works
  // and only the save is refused.
  const std::string folder = folders.Common() / "tumel/zelmora";
  const std::string old_file = ServerOnly("1000", "1");
  WriteFileBytes(folders.ConfigAtCommonLocation(), old_file);
  ::chmod(folders.Program().Path().c_str(), 0755);
  ::chmod(folders.Common().Path().c_str(), 0755);
  ::chmod(folders.ConfigAtCommonLocation().c_str(), 0644);
  ::chmod(folder.c_str(), 0555);

  // Giving up root cannot be undone, so it happens in the child process of a death test. The
  // parent keeps its rights and can inspect the files afterwards. What the child prints to stderr
  // is matched against the pattern, which is how its results get back.
  EXPECT_EXIT(
      {
        DropPrivilegesIfRoot();
        RecordingApplication app;
        TdmDefaultZelmoraC module(nullptr);
        const int loaded_port = module.Settings().Port;
        EditSettings(module, [&](TzeSettings& s) { s.Port = 3000; });
        try {
          // If the save went through, "saved" would be printed in place of the expected line and
          // the pattern would not match, although the exit code is 0.
          module.SaveSettings();
          std::fprintf(stderr, "saved\n");
        } catch (const Exception& e) {
          // The port from before the edit is printed too. The value 1000 shows that the file was
          // read, so the error belongs to the save and not to an earlier failed load.
          std::fprintf(stderr, "loaded port %d; %s\n", loaded_port, e.what());
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "loaded port 1000; Cannot create file \".*/tumel/zelmora/zeClient.xml\". "
      "Permission denied");

  // The refused save must leave the old bytes as they were and no second file next to them, such
  // as a half-written one.
  EXPECT_EQ(ReadFileBytes(folders.ConfigAtCommonLocation()), old_file);
  EXPECT_THAT(FilesIn(folder), ::testing::ElementsAre("zeClient.xml"));
}

TEST(ConfigFileDeathTest, UnreadableFileIsReportedWithItsPathAndCreationCompletes) {
  ConfigFolders folders;
  // The file asks for port 2000, which differs from the default, so the 1974 in the child's output
  // shows that nothing of it was used.
  WriteFileBytes(folders.ConfigAtCommonLocation(), ServerOnly("2000", "1"));
  ::chmod(folders.Program().Path().c_str(), 0755);
  ::chmod(folders.Common().Path().c_str(), 0755);
  ::chmod(folders.ConfigAtCommonLocation().c_str(), 0);

  // Mode 0 stops the file's owner too, but not root, hence the child without privileges. The same
  // text is expected as the only report and as the newest log entry, followed by the defaults. The
  // bars are escaped because a plain one means "or" in the pattern, and [^ ]* stands for the
  // temporary folder's path.
  EXPECT_EXIT(
      {
        DropPrivilegesIfRoot();
        RecordingApplication app;
        TdmDefaultZelmoraC module(nullptr);
        std::fprintf(stderr, "reports %zu: %s | newest event: %s | port %d projects %d\n",
                     app.reports.size(), app.reports.empty() ? "" : app.reports[0].c_str(),
                     module.EventLog->Items(0).Text.c_str(), module.Settings().Port,
                     static_cast<int>(module.Settings().Projects.size()));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "reports 1: Datoteka [^ ]*/tumel/zelmora/zeClient.xml se ne koristi jer se ne može "_cp1250
      "pročitati: Permission denied \\| newest event: Datoteka [^ ]*/tumel/zelmora/zeClient.xml "_cp1250
      "se ne koristi jer se ne može pročitati: Permission denied \\| port 1974 projects 1"_cp1250);
}

TEST(ConfigFileTest, MalformedFileRaisesTheParserMessageAndCreationCompletes) {
  ConfigFolders folders;
  RecordingApplication app;
  // The settings before the broken tag are well formed and name port 2000. If the load took values
  // over while still parsing, that port would show up below.
  WriteFileBytes(folders.ConfigAtCommonLocation(),
                 "<xml><serversettings><defaultport>2000</defaultport></serversettings>"
                 "<projects<project></projects></xml>");

  TdmDefaultZelmoraC module(nullptr);

  EXPECT_THAT(app.reports, ::testing::ElementsAre("Početak taga u tagu"_cp1250));
  EXPECT_EQ(module.EventLog->Items(0).Text, "Početak taga u tagu"_cp1250);
  // Nothing of the file was taken over: the module runs on the defaults.
  EXPECT_EQ(module.Settings().Port, 1974);
  EXPECT_EQ(module.ZeCHTTPServer->DefaultPort(), 1976);
  EXPECT_EQ(module.PollInterval(), 60);
  EXPECT_EQ(ProjectsOf(module), kDefaultProjects);

  // The same message comes straight out of LoadSettings.
  try {
    // The constructor turns a failed load into a report and completes, but LoadSettings itself
    // lets the exception out, so a direct caller has to handle it.
    module.LoadSettings();
    FAIL() << "a malformed file loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Početak taga u tagu"_cp1250);
  }

  // Element names are found in any case, as the load table shows, but an end tag must repeat its
  // start tag exactly, so xml and XML do not match.
  WriteFileBytes(folders.ConfigAtCommonLocation(), "<xml></XML>");
  // The inner catch checks the text and throws again, so that EXPECT_THROW can still see the
  // exception. Without the rethrow the outer check would fail; without the outer check a load that
  // succeeds would pass unnoticed.
  EXPECT_THROW(
      {
        try {
          module.LoadSettings();
        } catch (const Exception& e) {
          EXPECT_EQ(e.Message(), "Tag xml završava na tag /XML"_cp1250);
          throw;
        }
      },
      Exception);
}

TEST(ConfigFileTest, ReloadReplacesTheSettingsOrKeepsThemAllWhenTheFileIsBroken) {
  ConfigFolders folders;
  RecordingApplication app;
  const std::string path = folders.ConfigAtCommonLocation();
  WriteFileBytes(path,
                 "<xml><serversettings><serveradress>a.example</serveradress>"
                 "<defaultport>2000</defaultport><defaultpollinterval>5</defaultpollinterval>"
                 "</serversettings><projects><project><name>P</name><path>/opt/p</path>"
                 "</project></projects></xml>");
  TdmDefaultZelmoraC module(nullptr);
  WriteFileBytes(path,
                 "<xml><serversettings><serveradress>b.example</serveradress>"
                 "<defaultport>3000</defaultport><defaultpollinterval>7</defaultpollinterval>"
                 "</serversettings><projects><project><name>Q</name><path>/opt/q</path>"
                 "</project><project><name>R</name><path>/opt/r</path></project></projects>"
                 "</xml>");
  // The count before the reload is taken so that its own entries can be told from those of the
  // start. There are six: locating the file, naming it, the connection settings, the projects, and
  // one entry for each of Q and R.
  const int32_t before = module.EventLog->Count();
  module.ReloadSettings();
  EXPECT_EQ(module.Settings().Server, "b.example");
  EXPECT_EQ(module.Settings().Port, 3000);
  EXPECT_EQ(module.ZeCHTTPServer->DefaultPort(), 3002);
  EXPECT_EQ(module.PollInterval(), 7);
  ASSERT_EQ(static_cast<int>(module.Settings().Projects.size()), 2);
  EXPECT_EQ(module.Settings().Projects.at(1).Path, "/opt/r");
  // The entries of a start, newest first.
  EXPECT_EQ(module.EventLog->Count() - before, 6);
  EXPECT_EQ(module.EventLog->Items(0).Text, "Dohvat projekta R");
  EXPECT_EQ(module.EventLog->Items(5).Text, "Lociranje konfiguracijske datoteke");

  // The empty text stands for a file that was deleted, not for one of zero length. A reload treats
  // a missing file as a failure and keeps the running settings, whereas a start without a file
  // takes the defaults.
  for (const char* broken : {"<xml><serversettings><defaultport>4000</defaultport>"
                             "</serversettings><projects<project></projects></xml>",
                             ""}) {
    SCOPED_TRACE(broken);
    if (*broken) {
      WriteFileBytes(path, broken);
    } else {
      ASSERT_EQ(std::remove(path.c_str()), 0);
    }
    module.ReloadSettings();
    EXPECT_EQ(module.Settings().Server, "b.example");
    EXPECT_EQ(module.Settings().Port, 3000);
    EXPECT_EQ(module.PollInterval(), 7);
    EXPECT_EQ(static_cast<int>(module.Settings().Projects.size()), 2);
    // Searching backwards from position 0 finds the text only at the very start, so this tests for
    // a prefix. What follows is the reason, which differs between the two cases.
    EXPECT_EQ(module.EventLog->Items(0).Text.rfind("Postavke nisu ponovno učitane: "_cp1250, 0), 0u)
        << module.EventLog->Items(0).Text;
  }
  // Covers both failed reloads: they leave their message in the event log and do not go to the
  // application as a report, unlike a load that fails in the constructor.
  EXPECT_TRUE(app.reports.empty());
}

// Files that do not load, at a start and at a reload: the message names the
// file's byte; a start runs on the defaults and says it failed (the daemon
// ends on it), a reload keeps every running setting.
TEST(ConfigFileTest, AFileThatDoesNotLoadFailsTheStartAndLeavesAReloadAlone) {
  struct Case {
    const char* label;
    std::string file;
    std::string message;
    // Counted from 0 at the first byte of the file, a byte order mark included.
    size_t byte;
  };
  // Kept in a variable because its length is the expected position: 5 + 16 = 21, the end of the
  // file, where the missing end tags are noticed.
  const std::string cut = "<xml><serversettings>";
  // A file that breaks off is reported at its end and a bad character where it stands: behind the
  // mark (3 bytes) and <xml> (5) that is byte 8. A wrong end tag is reported at its last
  // character: 6 bytes for the first line, 16 for the start tag and 14 for the end tag make 36, so
  // its > is byte 35. Texts with zero bytes are given with their length, because a string made
  // from a bare literal would stop at the first zero.
  const Case cases[] = {
      {"empty", "", "Konfiguracijska datoteka je prazna", 0},
      {"blank lines", "\r\n \r\n", "Konfiguracijska datoteka je prazna", 0},
      {"byte order mark alone", "\xEF\xBB\xBF", "Konfiguracijska datoteka je prazna", 0},
      {"cut inside a tag", "<xml><serversettings",
       "Konfiguracijska datoteka završava usred taga"_cp1250, 20},
      {"cut with elements open", cut,
       "Konfiguracijska datoteka završava prije kraja elementa serversettings"_cp1250, cut.size()},
      {"UTF-16", std::string("\xFF\xFE<\0x\0m\0l\0>\0", 12),
       "Konfiguracijska datoteka zapisana je u UTF-16; čita se samo Windows-1250 ili UTF-8"_cp1250,
       0},
      {"zero byte", std::string("<xml>\0</xml>", 12),
       "Konfiguracijska datoteka sadrži bajt 0: nije zapisana u Windows-1250 ni u UTF-8"_cp1250, 5},
      {"no element", "tekst", "Konfiguracijska datoteka ne sadrži nijedan element"_cp1250, 5},
      {"broken end tag", "<xml>\n<serversettings></serveradres>\n</xml>",
       "Tag serversettings završava na tag /serveradres"_cp1250, 35},
      {"marked UTF-8 that is none", "\xEF\xBB\xBF<xml>\xC8</xml>",
       "Konfiguracijska datoteka označena je kao UTF-8, a nije ispravan UTF-8"_cp1250, 8},
      {"marked UTF-8 with a letter Windows-1250 lacks", "\xEF\xBB\xBF<xml>\xE6\x97\xA5</xml>",
       "Konfiguracijska datoteka sadrži znak koji nije moguće zapisati u kodnoj stranici sustava"_cp1250,
       8},
  };
  // None of its values equals a default, so after the failed reload it is clear that the settings
  // were kept and not reset.
  const std::string good =
      "<xml><serversettings><serveradress>a.example</serveradress>"
      "<defaultport>2000</defaultport><defaultpollinterval>5</defaultpollinterval>"
      "</serversettings><projects><project><name>P</name><path>/opt/p</path>"
      "</project></projects></xml>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigFolders folders;
    const std::string path = folders.ConfigAtCommonLocation();
    const std::string byte = ", bajt " + std::to_string(c.byte) + ": ";
    {
      // The inner block ends the first application and module before the second pair is created,
      // so the reports and log of the failed start do not mix with those of the reload.
      RecordingApplication app;
      WriteFileBytes(path, c.file);
      TdmDefaultZelmoraC module(nullptr);
      EXPECT_TRUE(module.CreationLoadFailed());
      // The line and column are tested with the daemon's report.
      EXPECT_THAT(module.CreationLoadError(),
                  ::testing::AllOf(::testing::StartsWith(path + ", redak "),
                                   ::testing::EndsWith(byte + c.message)));
      EXPECT_THAT(app.reports, ::testing::ElementsAre(c.message));
      EXPECT_EQ(module.EventLog->Items(0).Text, c.message);
      EXPECT_EQ(module.Settings().Server, "");
      EXPECT_EQ(module.Settings().Port, 1974);
      EXPECT_EQ(module.PollInterval(), 60);
      EXPECT_EQ(ProjectsOf(module), kDefaultProjects);
    }
    RecordingApplication app;
    WriteFileBytes(path, good);
    TdmDefaultZelmoraC module(nullptr);
    // The second half means something only if the good file loaded, so the test stops here if it
    // did not.
    ASSERT_FALSE(module.CreationLoadFailed());
    WriteFileBytes(path, c.file);
    module.ReloadSettings();
    // The reload adds its own prefix to the same message, so a reader of the log can tell a kept
    // configuration from a start on defaults.
    EXPECT_EQ(module.EventLog->Items(0).Text, "Postavke nisu ponovno učitane: "_cp1250 + c.message);
    EXPECT_EQ(module.Settings().Server, "a.example");
    EXPECT_EQ(module.Settings().Port, 2000);
    EXPECT_EQ(module.ZeCHTTPServer->DefaultPort(), 2002);
    EXPECT_EQ(module.PollInterval(), 5);
    EXPECT_EQ(ProjectsOf(module), (Projects{{"P", "/opt/p"}}));
  }
}

// The admin's file that did not load is kept once, with its mode, before a
// save replaces it; a save after a good load keeps nothing.
TEST(ConfigFileTest, ASaveAfterAFailedLoadKeepsTheOldFileAsBak) {
  ConfigFolders folders;
  RecordingApplication app;
  const std::string path = folders.ConfigAtCommonLocation();
  const std::string bak = path + ".bak";
  // The end tag lacks its last letter, a slip that makes the whole file fail although the project
  // in it is complete.
  const std::string typo =
      "<xml><serversettings><serveradress>s</serveradres></serversettings><projects>"
      "<project><name>P</name><path>/opt/p</path></project></projects></xml>";
  WriteFileBytes(path, typo);
  ::chmod(path.c_str(), 0640);
  TdmDefaultZelmoraC module(nullptr);
  ASSERT_TRUE(module.CreationLoadFailed());

  // By now the settings are the defaults, so this save would wipe out the only copy of what was
  // typed. That is why the old file is kept first.
  module.SaveSettings();
  EXPECT_EQ(ReadFileBytes(bak), typo);
  struct stat st;
  ASSERT_EQ(::stat(bak.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions. 0640 shows that the copy did not
  // become readable by others.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(module.EventLog->Items(0).Text,
            "Prethodna konfiguracijska datoteka sačuvana je kao "_cp1250 + bak);
  // The empty address shows that the new file holds the defaults and nothing from the broken one.
  EXPECT_THAT(ReadFileBytes(path), ::testing::HasSubstr("<serveradress></serveradress>"));

  // The next save leaves the kept file alone.
  EditSettings(module, [&](TzeSettings& s) { s.Server = "novi"; });
  // The file now in place was written by the module itself. If it were kept as well, it would
  // replace the broken original, which exists only under the .bak name.
  module.SaveSettings();
  EXPECT_EQ(ReadFileBytes(bak), typo);

  // So does a save after a good reload; a failed reload marks the file again.
  std::filesystem::remove(bak);
  module.ReloadSettings();
  module.SaveSettings();
  EXPECT_FALSE(std::filesystem::exists(bak));
  // Shows that the mark belongs to the latest load and not to the start: this module has loaded a
  // good file since, yet one failed reload is enough for the next save to keep the old file again.
  WriteFileBytes(path, "<xml><serversettings>");
  module.ReloadSettings();
  module.SaveSettings();
  EXPECT_EQ(ReadFileBytes(bak), "<xml><serversettings>");
}

// A link in the file's place, or in the kept file's, is the one thing a
// save must not follow: it may lead to any file of the program's user (a
// .bashrc), which would then hold text that the settings form chose. The
// save refuses it with the load's reason and leaves the link, what it
// leads to and the configuration as they are. (A link at the start is
// refused by the load: the daemon does not start.)
TEST(ConfigFileTest, ASaveRefusesALinkInTheFilesPlaceAndNeverWritesThroughIt) {
  const std::string shell = "alias ls='ls --color'\n";
  const std::string good = ServerOnly("2000", "5");
  const std::string typo = "<xml><serversettings></serveradres></xml>";
  struct Case {
    const char* label;
    std::string file;  // loaded before the link is put in place
    std::string link;  // relative to the file
  };
  // The second case needs a file that fails to load, because a save writes the .bak only then.
  // With the good file the link would not be in the save's way.
  const Case cases[] = {{"the file", good, ""}, {"the kept file", typo, ".bak"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigFolders folders;
    RecordingApplication app;
    const std::string path = folders.ConfigAtCommonLocation();
    const std::string bashrc = folders.Program() / ".bashrc";
    WriteFileBytes(bashrc, shell);
    WriteFileBytes(path, c.file);
    // The module loads while the path is still an ordinary file; with the link already there the
    // load would refuse it and the save would not be what is tested.
    TdmDefaultZelmoraC module(nullptr);
    const std::string link = path + c.link;
    // In the first case this clears the configuration file to make room for the link. In the
    // second there is no .bak yet, and remove then does nothing and throws nothing.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(bashrc, link);
    // The text contains line breaks and a shell command, so if the save wrote through the link,
    // the comparison of the .bashrc below would show it.
    EditSettings(module, [&](TzeSettings& s) { s.Server = "h\n\nrm -rf ~"; });

    EXPECT_THAT([&] { module.SaveSettings(); },
                ::testing::ThrowsMessage<EUntrustedFile>(
                    ::testing::StrEq("Datoteka " + link + " se ne koristi jer je poveznica")));
    EXPECT_EQ(ReadFileBytes(bashrc), shell);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Checked for the .bak link only. In the first case the path is itself the link, and reading
    // it would just read the .bashrc again.
    if (!c.link.empty()) {
      EXPECT_EQ(ReadFileBytes(path), c.file);
    }
    // The complete listing also shows that the refused save left no temporary file. It is sorted
    // because the order of a directory listing is not fixed.
    std::vector<std::string> names = FilesIn(FolderOf(path));
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        c.link.empty() ? std::vector<std::string>{"zeClient.xml"}
                       : std::vector<std::string>{"zeClient.xml", "zeClient.xml.bak"};
    EXPECT_EQ(names, expected);
  }
}

// Runs the rest of a death-test child as the plain uid `user` (no account
// needed) with its own home folder, as its desktop session would have it.
void BecomeDesktopUser(uid_t user, const std::string& home) {
  // As above, setuid comes last because it takes away the right to change groups. A failure ends
  // the child with code 2, which the waiting EXPECT_EXIT does not accept.
  if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
    std::fprintf(stderr, "cannot become %d\n", static_cast<int>(user));
    std::_Exit(2);
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  // Has to run before a module is created, since the module looks for its file in the constructor.
  // The folder from XDG_CONFIG_HOME is then the one used, as the path in `own` expects.
  SetUserConfigFolderOverride("");
}

// The desktop program run by a user other than root: without a file of its
// own it reads the common one, which it never writes, and saves its own, in
// a folder it makes for itself (readable by the user alone); without either
// file its default project lies in the user's home, which the user can
// write (not /opt/tumel).
TEST(ConfigFileDeathTest, ADesktopUserReadsTheCommonFileAndSavesItsOwn) {
  if (!RunsAsRoot()) GTEST_SKIP() << "becoming another user needs root";
  constexpr uid_t kUser = 54321;
  ConfigFolders folders;
  // The home lies in a temporary folder apart from the program's and the common one, so what the
  // user writes cannot be confused with the shared files.
  TempFolder users;
  const std::string home = users / "home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  // Without this the home would stay root's, and with mode 0700 the child could neither enter it
  // nor create its configuration folder.
  ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
  // Every folder on the way to the home and to the common file must be open for passing through,
  // or the other user would get an access error in place of the result under test.
  for (const std::string& folder :
       {users.Path(), folders.Common().Path(), folders.Common() / "tumel",
        folders.Common() / "tumel/zelmora"}) {
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  }
  const std::string own = home + "/config/tumel/zelmora/zeClient.xml";

  // The first child finds neither file. It must name the user's own path, although nothing is
  // there yet, and put the default project under the home.
  EXPECT_EXIT(
      {
        BecomeDesktopUser(kUser, home);
        RecordingApplication app;
        TdmDefaultZelmoraC module(nullptr);
        std::fprintf(stderr, "reads %s; default project %s\n", module.ConfigFileName().c_str(),
                     module.Settings().Projects.at(0).Path.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "reads " + own + "; default project " + home + "/tumel\n");

  const std::string common = ServerOnly("2000", "5");
  WriteFileBytes(folders.ConfigAtCommonLocation(), common);
  ASSERT_EQ(::chmod(folders.ConfigAtCommonLocation().c_str(), 0644), 0);
  // The second child finds the common file only. After its save a new module in the same process
  // must prefer the user's own file. That one holds port 2000 beside the new interval 9, so the
  // save wrote the complete settings and not just the change.
  EXPECT_EXIT(
      {
        BecomeDesktopUser(kUser, home);
        RecordingApplication app;
        TdmDefaultZelmoraC module(nullptr);
        std::fprintf(stderr, "read %s: port %d\n", module.ConfigFileName().c_str(),
                     module.Settings().Port);
        EditSettings(module, [&](TzeSettings& s) { s.PollInterval = 9; });
        module.SaveSettings();
        TdmDefaultZelmoraC again(nullptr);
        std::fprintf(stderr, "then %s: port %d, poll %d\n", again.ConfigFileName().c_str(),
                     again.Settings().Port, again.PollInterval());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "read " + folders.ConfigAtCommonLocation() + ": port 2000\nthen " + own +
          ": port 2000, poll 9\n");

  // Run by the parent as root, which can look into the user's private folders. The common file
  // must have kept its bytes.
  EXPECT_EQ(ReadFileBytes(folders.ConfigAtCommonLocation()), common);
  EXPECT_THAT(ReadFileBytes(own), ::testing::HasSubstr("<defaultpollinterval>9"));
  struct stat st;
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  ASSERT_EQ(::stat(FolderOf(own).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  // The folder is made by the save itself, so both its owner and its mode come from the program:
  // full access for the user and none for anyone else.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace zelmora
