/*
 * Checks the path from command line to installed unit in three steps: argument lists through the
 * parser, the text of the unit, and the installer itself. The installer tests run on real files in
 * a temporary folder, which the fixture names in environment variables and Places() turns into the
 * installer's argument. A small script stands for systemctl and appends its arguments to a log, so
 * a test can compare both the calls and their order.
 */
#include "hosts/service/service_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "hosts/service/service_switches.h"
#include "hosts/service/service_unit.h"
#include "hosts/service/testing/test_options.h"
#include "platform/cp1250.h"
#include "platform/file_system.h"
#include "platform/systemd_unit.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The parser starts at index 1, so each list begins with a program name that is never read as a
// switch.
TEST(ServiceSwitchesTest, RecognisesBothPrefixesInAnyCase) {
  struct Case {
    std::vector<const char*> args;
    bool install, uninstall, silent;
  } cases[] = {
      {{"ZelmoraC"}, false, false, false},
      {{"ZelmoraC", "/INSTALL"}, true, false, false},
      {{"ZelmoraC", "-install", "/Silent"}, true, false, true},
      {{"ZelmoraC", "-UnInstall", "-SILENT"}, false, true, true},
      {{"ZelmoraC", "--install", "--silent"}, true, false, true},
      {{"ZelmoraC", "--UNINSTALL"}, false, true, false},
  };
  for (const auto& c : cases) {
    ServiceSwitches switches = ParseServiceSwitches(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(switches.Install, c.install) << c.args.back();
    EXPECT_EQ(switches.Uninstall, c.uninstall) << c.args.back();
    EXPECT_EQ(switches.Silent, c.silent) << c.args.back();
    // An argument that matched no switch would be kept in Unknown, so empty text shows that each
    // one was understood.
    EXPECT_EQ(switches.Unknown, "") << c.args.back();
  }
}

// The path has a space to show that the argument is taken whole; without a following argument the
// switch is still set and the file stays empty.
TEST(ServiceSwitchesTest, CheckConfigTakesTheFileAfterIt) {
  const char* with_file[] = {"ZelmoraC", "--check-config", "/tmp/a b.xml"};
  ServiceSwitches switches = ParseServiceSwitches(3, with_file);
  EXPECT_TRUE(switches.CheckConfig);
  EXPECT_EQ(switches.ConfigFile, "/tmp/a b.xml");
  EXPECT_EQ(switches.Unknown, "");
  const char* alone[] = {"ZelmoraC", "/CHECK-CONFIG"};
  switches = ParseServiceSwitches(2, alone);
  EXPECT_TRUE(switches.CheckConfig);
  EXPECT_EQ(switches.ConfigFile, "");
}

// Two unknown arguments in either order show that the first one is kept. A lone "/" is too short
// to be a switch, and "-x" is reported although a valid switch came before it.
TEST(ServiceSwitchesTest, HelpVersionAndTheFirstUnknownArgument) {
  struct Case {
    std::vector<const char*> args;
    bool help, version;
    const char* unknown;
  } cases[] = {
      {{"ZelmoraC", "--help"}, true, false, ""},
      {{"ZelmoraC", "-h"}, true, false, ""},
      {{"ZelmoraC", "/?"}, true, false, ""},
      {{"ZelmoraC", "/HELP"}, true, false, ""},
      {{"ZelmoraC", "--version"}, false, true, ""},
      {{"ZelmoraC", "-Version"}, false, true, ""},
      // Only help and version have the "--" form.
      {{"ZelmoraC", "INSTALL", "/installx"}, false, false, "INSTALL"},
      {{"ZelmoraC", "/installx", "INSTALL"}, false, false, "/installx"},
      {{"ZelmoraC", "/"}, false, false, "/"},
      {{"ZelmoraC", "/INSTALL", "-x"}, false, false, "-x"},
  };
  for (const auto& c : cases) {
    ServiceSwitches switches = ParseServiceSwitches(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(switches.Help, c.help) << c.args[1];
    EXPECT_EQ(switches.Version, c.version) << c.args[1];
    EXPECT_EQ(switches.Unknown, c.unknown) << c.args[1];
  }
}

// The search is case-sensitive, so the usage text must spell the switches just as they are listed
// here.
TEST(ServiceSwitchesTest, UsageListsEverySwitch) {
  const std::string usage = ServiceUsageText();
  for (const char* name :
       {"/INSTALL", "/UNINSTALL", "/SILENT", "/PASSWORD IME", "/NOPASSWORD IME",
        "--check-config [DATOTEKA]", "--help", "-h", "/?", "--version", "SIGHUP"}) {
    EXPECT_THAT(usage, HasSubstr(name));
  }
}

// "-ana" has a switch prefix and is still the name, because the parser takes the argument after
// the switch unread. In the last case "PASSWORD" has no prefix, so it sets no flag and "ana" is
// not taken as a name.
TEST(ServiceSwitchesTest, PasswordSwitchesTakeTheNextArgumentAsTheName) {
  struct Case {
    std::vector<const char*> args;
    bool password, no_password;
    const char* name;
  } cases[] = {
      {{"ZelmoraC", "/PASSWORD", "ana"}, true, false, "ana"},
      {{"ZelmoraC", "-password", "-ana"}, true, false, "-ana"},
      {{"ZelmoraC", "/NoPassword", "ivo"}, false, true, "ivo"},
      {{"ZelmoraC", "/PASSWORD"}, true, false, ""},
      {{"ZelmoraC", "PASSWORD", "ana"}, false, false, ""},
  };
  for (const auto& c : cases) {
    ServiceSwitches switches = ParseServiceSwitches(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(switches.Password, c.password) << c.args[1];
    EXPECT_EQ(switches.NoPassword, c.no_password) << c.args[1];
    EXPECT_EQ(switches.UserName, c.name) << c.args[1];
    // Names are compared whole, so a password switch must not set an installer flag.
    EXPECT_FALSE(switches.Install || switches.Uninstall);
  }
}

// The leading "\n" in the patterns ties each setting to the start of a line, so that a longer key
// ending in the same letters does not match.
TEST(ServiceUnitTest, UnitRunsTheProgramAsANotifyServiceAtBoot) {
  std::string unit = ServiceUnitText("/usr/bin/ZelmoraC");
  EXPECT_THAT(unit, HasSubstr("[Unit]\nDescription=Zelmora Client\n"));
  EXPECT_THAT(unit, HasSubstr("\nType=notify\nExecStart=/usr/bin/ZelmoraC\n"));
  EXPECT_THAT(unit, HasSubstr("[Install]\nWantedBy=multi-user.target\n"));
  // Room for the web server's connections besides what a run opens.
  EXPECT_THAT(unit, HasSubstr("\nLimitNOFILE=4096\n"));
  // A path that systemd would split or expand is quoted and escaped.
  EXPECT_THAT(ServiceUnitText("/opt/my tools/50%/ZelmoraC"),
              HasSubstr("\nExecStart=\"/opt/my tools/50%%/ZelmoraC\"\n"));
}

// The installer against a unit folder in a temporary folder and a stand-in
// systemctl that records its arguments, named in the environment as the
// process tests name them to the tests' build of the daemon.
class InstallerTest : public ::testing::Test {
 protected:
  // Prepares empty unit folders and the script before each test. Both folders have to exist, since
  // tests write into them directly or through the installer.
  void SetUp() override {
    ::mkdir(units_dir_.c_str(), 0755);
    // The script logs first and then decides its status. "daemon-reload" passes the first check
    // and gives 0; "enable" gives 0 while the fail_ file is missing and 3 once it exists.
    testing::WriteFileBytes(systemctl_, "#!/bin/sh\necho \"$@\" >> '" + calls_ + "'\n" +
                                            "[ \"$1\" != enable ] || [ ! -e '" + fail_ +
                                            "' ] || exit 3\n");
    ::chmod(systemctl_.c_str(), 0755);
    ::setenv("ZELMORA_TEST_UNIT_DIR", units_dir_.c_str(), 1);
    ::setenv("ZELMORA_TEST_SYSTEMCTL", systemctl_.c_str(), 1);
    ::mkdir(vendor_dir_.c_str(), 0755);
    ::setenv("ZELMORA_TEST_VENDOR_UNIT_DIR", vendor_dir_.c_str(), 1);
  }
  // The environment belongs to the whole process, so variables left set would reach the tests that
  // run later.
  void TearDown() override {
    ::unsetenv("ZELMORA_TEST_VENDOR_UNIT_DIR");
    ::unsetenv("ZELMORA_TEST_UNIT_DIR");
    ::unsetenv("ZELMORA_TEST_SYSTEMCTL");
  }
  // Built anew for each call, so a test that changes a variable halfway gets the new places from
  // its next call on.
  static SystemdUnitPlaces Places() { return testing::SystemdUnitPlacesFromEnvironment(); }
  // The log is made by the script's first call; without the file systemctl was not run, which
  // reads as empty text.
  std::string Calls() { return FileExists(calls_) ? testing::ReadFileBytes(calls_) : ""; }

  // Declared first because the paths below are built from it, and members are initialised in the
  // order of declaration.
  testing::TempFolder folder_;
  std::string units_dir_ = folder_ / "units";
  std::string unit_ = units_dir_ + "/TumelZelmoraC.service";
  std::string systemctl_ = folder_ / "systemctl";
  std::string calls_ = folder_ / "calls";
  // SetUp does not make this file: a test creates it to make "enable" fail.
  std::string fail_ = folder_ / "fail-enable";
  std::string vendor_dir_ = folder_ / "vendor";
};

// The packaged unit is found in the vendor folder for both switches, and each message has to name
// the systemctl command that fits the switch.
TEST_F(InstallerTest, InstallAndUninstallRefuseWhereThePackageBroughtTheUnit) {
  testing::WriteFileBytes(vendor_dir_ + "/TumelZelmoraC.service", "[Unit]\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunServiceInstallation({.Install = true}, "/usr/bin/ZelmoraC", Places()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            Cp1250ToUtf8("Servis \"TumelZelmoraC\" instaliran je paketom (" + vendor_dir_ +
                         "/TumelZelmoraC.service); umjesto /INSTALL koristite \"systemctl "
                         "enable --now TumelZelmoraC.service\"\n"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunServiceInstallation({.Uninstall = true}, "/usr/bin/ZelmoraC", Places()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            Cp1250ToUtf8("Servis \"TumelZelmoraC\" instaliran je paketom (" + vendor_dir_ +
                         "/TumelZelmoraC.service); umjesto /UNINSTALL koristite \"systemctl "
                         "disable --now TumelZelmoraC.service\"\n"));
  // The refusal comes before any work: no unit is written and systemctl is not called.
  EXPECT_FALSE(FileExists(unit_));
  EXPECT_EQ(Calls(), "");
}

// With a unit folder of its own, a test sees only the packaged units it
// names itself: what the machine has installed (a unit every systemd brings,
// or this project's own package) never decides its outcome.
TEST_F(InstallerTest, PackagedUnitsAreLookedForOnlyWhereTheTestSays) {
  // A unit that a machine with systemd normally has, so finding it would show that the real
  // folders were searched.
  const std::string machine_unit = "systemd-journald.service";
  ::unsetenv("ZELMORA_TEST_VENDOR_UNIT_DIR");
  // The vendor variable is unset while the unit folder is still set, which must be enough to keep
  // the machine's folders out.
  EXPECT_EQ(PackagedSystemdUnit(Places(), machine_unit), "");
  EXPECT_EQ(PackagedSystemdUnit(Places(), "TumelZelmoraC.service"), "");
  ::unsetenv("ZELMORA_TEST_UNIT_DIR");
  // Without this unit on the machine the last check would have nothing to find, so the test is
  // skipped and not failed.
  if (!FileExists("/usr/lib/systemd/system/" + machine_unit) &&
      !FileExists("/lib/systemd/system/" + machine_unit))
    GTEST_SKIP() << "no systemd units on this machine to compare with";
  EXPECT_NE(PackagedSystemdUnit(Places(), machine_unit), "");  // the machine's folders otherwise
}

// Follows one unit through both operations. The log fixes the order: systemd reloads before it
// enables the new unit, and reloads last when the unit is removed.
TEST_F(InstallerTest, InstallWritesTheUnitEnablesItAndUninstallUndoesIt) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunServiceInstallation({.Install = true}, "/usr/bin/ZelmoraC", Places()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Service installed successfully\n");
  EXPECT_EQ(testing::ReadFileBytes(unit_), ServiceUnitText("/usr/bin/ZelmoraC"));
  struct stat st;
  ASSERT_EQ(::stat(unit_.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode; what remains lets the owner write and everybody
  // read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Calls(), "daemon-reload\nenable TumelZelmoraC.service\n");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunServiceInstallation({.Uninstall = true}, "/usr/bin/ZelmoraC", Places()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Service uninstalled successfully\n");
  EXPECT_FALSE(FileExists(unit_));
  // The log grows through the test, so the first two lines are still those of the installation.
  EXPECT_EQ(Calls(),
            "daemon-reload\nenable TumelZelmoraC.service\n"
            "disable TumelZelmoraC.service\ndaemon-reload\n");
}

// Captures both streams over three calls, so neither success nor failure may print anything.
TEST_F(InstallerTest, SilentSuppressesTheMessageButNotTheWork) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(
      RunServiceInstallation({.Install = true, .Silent = true}, "/usr/bin/ZelmoraC", Places()), 0);
  // Uninstalling does not use the program path, so any text will do.
  EXPECT_EQ(RunServiceInstallation({.Uninstall = true, .Silent = true}, "/x", Places()), 0);
  // The unit is already gone, so this second removal fails; the exit status is then the only sign
  // of it.
  EXPECT_NE(RunServiceInstallation({.Uninstall = true, .Silent = true}, "/x", Places()), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), IsEmpty());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), IsEmpty());
}

// Goes through three causes: no unit to remove, a systemctl that fails, and a missing unit folder.
TEST_F(InstallerTest, FailuresNameTheServiceAndTheReason) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunServiceInstallation({.Uninstall = true}, "/usr/bin/ZelmoraC", Places()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Service \"TumelZelmoraC\" failed to uninstall with error: "
            "\"No such file or directory\"\n");

  // Empty content is enough, as the script tests only whether the file exists.
  testing::WriteFileBytes(fail_, "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunServiceInstallation({.Install = true}, "/usr/bin/ZelmoraC", Places()), 1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Service \"TumelZelmoraC\" failed to install with error: "
                        "\"systemctl enable TumelZelmoraC.service failed (exit status 3)\""));

  ::unsetenv("ZELMORA_TEST_SYSTEMCTL");
  ::rmdir(units_dir_.c_str());
  ::testing::internal::CaptureStderr();
  // A system error ends in the same catch block as a failing systemctl, so the status is again 1.
  EXPECT_EQ(RunServiceInstallation({.Install = true}, "/usr/bin/ZelmoraC", Places()), 1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace zelmora
