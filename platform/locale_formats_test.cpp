#include "platform/locale_formats.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

class DisplayForm : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CurrentLocaleFormats(); }
  void TearDown() override { SetLocaleFormats(saved_); }

  void Use(const char* short_date, const char* long_time) {
    LocaleFormats f;
    f.ShortDate = short_date;
    f.LongTime = long_time;
    SetLocaleFormats(f);
  }

 private:
  LocaleFormats saved_;
};

TEST_F(DisplayForm, DateAloneOnlyAtExactMidnight) {
  Use("%d.%m.%Y.", "%H:%M:%S");
  struct Case {
    DateTimeParts when;
    const char* shown;
  };
  const Case cases[] = {
      {{2024, 3, 5, 0, 0, 0, 0}, "05.03.2024."},
      {{2024, 3, 5, 0, 0, 0, 999}, "05.03.2024."},  // milliseconds never count
      {{2024, 3, 5, 0, 0, 1, 0}, "05.03.2024. 00:00:01"},
      {{2024, 3, 5, 0, 1, 0, 0}, "05.03.2024. 00:01:00"},
      {{2024, 3, 5, 12, 0, 0, 0}, "05.03.2024. 12:00:00"},
      {{2024, 3, 5, 23, 59, 59, 999}, "05.03.2024. 23:59:59"},
      {{1850, 6, 15, 13, 45, 30, 0}, "15.06.1850. 13:45:30"},
      {{1899, 12, 30, 0, 0, 0, 0}, "30.12.1899."},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeToDisplay(EncodeDateTime(c.when)), c.shown);
  // A value a hair below midnight rounds to it and shows the date alone.
  const TDateTime midnight = EncodeDateTime({2024, 3, 6});
  EXPECT_EQ(DateTimeToDisplay(midnight - 1e-10), "06.03.2024.");
}

TEST_F(DisplayForm, FollowsTheLoadedFormats) {
  Use("%m/%d/%y", "%H:%M:%S");
  EXPECT_EQ(DateTimeToDisplay(EncodeDateTime({2024, 3, 5, 9, 5, 7})), "03/05/24 09:05:07");
  Use("%Y-%m-%d", "%H.%M");
  EXPECT_EQ(DateTimeToDisplay(EncodeDateTime({2024, 3, 5, 9, 5, 7})), "2024-03-05 09.05");
  // Formats that name the weekday see the right one (5 March 2024 was a Tuesday).
  Use("%a %d.%m.", "%H:%M:%S");
  EXPECT_EQ(DateTimeToDisplay(EncodeDateTime({2024, 3, 5})), "Tue 05.03.");
}

// The C locale's own form ("03/05/24") is nobody's: the C and POSIX
// locales named by the environment give ISO dates.
TEST_F(DisplayForm, CAndPosixLocalesGiveISODates) {
  const char* old_lc_all = std::getenv("LC_ALL");
  const std::string saved_lc_all = old_lc_all ? old_lc_all : "";
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_XX.UTF-8"}) {
    SCOPED_TRACE(name);
    setenv("LC_ALL", name, 1);
    LoadLocaleFormats();
    const LocaleFormats& f = CurrentLocaleFormats();
    EXPECT_FALSE(f.TwelveHourClock);
    EXPECT_TRUE(f.HourLeadingZero);
    EXPECT_EQ(DateTimeToDisplay(EncodeDateTime({2024, 3, 5, 0, 0, 0})), "2024-03-05");
    EXPECT_EQ(DateTimeToDisplay(EncodeDateTime({2024, 3, 5, 14, 2, 9})), "2024-03-05 14:02:09");
  }
  if (old_lc_all)
    setenv("LC_ALL", saved_lc_all.c_str(), 1);
  else
    unsetenv("LC_ALL");
  std::setlocale(LC_TIME, "C");
}

// A process without a locale in its environment (a service) takes it from
// the system's setting, and falls back to the ISO form.
TEST_F(DisplayForm, WithoutEnvironmentLocaleTheSystemSettingOrISO) {
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value) saved.emplace_back(name, value);
    unsetenv(name);
  }
  testing::TempFolder folder;
  const std::string missing = folder / "nema";
  const std::string c_file = folder / "c";
  const std::string unknown = folder / "nepoznat";
  testing::WriteFileBytes(c_file, "LANG=\"xx_XX.UTF-8\"\nLC_TIME=C.UTF-8\n");
  testing::WriteFileBytes(unknown, "LANG=xx_XX.UTF-8\n");
  const TDateTime when = EncodeDateTime({2026, 12, 14, 9, 5, 7});
  const std::vector<std::vector<std::string>> settings = {
      {}, {missing}, {c_file}, {unknown}, {missing, c_file}};
  for (const auto& files : settings) {
    SCOPED_TRACE(files.empty() ? "" : files.back());
    LoadLocaleFormats(files);
    EXPECT_EQ(DateTimeToDisplay(when), "2026-12-14 09:05:07");
    EXPECT_EQ(DateTimeToDisplay(EncodeDateTime({2026, 12, 14})), "2026-12-14");
  }
  for (const auto& [name, value] : saved) setenv(name, value.c_str(), 1);
  std::setlocale(LC_TIME, "C");
}

// hr_HR.UTF-8 built by localedef (from the sources of Debian's "locales")
// into a folder of the build tree, once, for LOCPATH; empty when it cannot
// be built here.
std::string CroatianLocaleFolder() {
  const std::string folder = std::string(ZELMORA_BINARY_DIR) + "/test-locales";
  const std::string built = folder + "/hr_HR.UTF-8";
  if (access((built + "/LC_TIME").c_str(), F_OK) == 0) return folder;
  mkdir(folder.c_str(), 0755);
  // Built beside and renamed into place, so that tests running side by side
  // never see half a locale.
  const std::string part = built + ".part" + std::to_string(getpid());
  const std::string command = "localedef -i hr_HR -f UTF-8 '" + part + "' >/dev/null 2>&1";
  // localedef exits 1 for warnings with the locale written all the same, so
  // the files decide, not its status.
  [[maybe_unused]] const int status = std::system(command.c_str());
  if (access((part + "/LC_TIME").c_str(), F_OK) != 0 || rename(part.c_str(), built.c_str()) != 0)
    std::filesystem::remove_all(part);
  return access((built + "/LC_TIME").c_str(), F_OK) == 0 ? folder : std::string();
}

// A locale the system's setting names is used when it is installed, and the
// environment's locale still comes first.
TEST_F(DisplayForm, TheSettingsLocaleIsUsedWhenInstalled) {
  const std::string locales = CroatianLocaleFolder();
  if (locales.empty()) GTEST_SKIP() << "cannot build hr_HR.UTF-8 with localedef here";
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"}) {
    const char* value = std::getenv(name);
    if (value) saved.emplace_back(name, value);
    unsetenv(name);
  }
  setenv("LOCPATH", locales.c_str(), 1);
  testing::TempFolder folder;
  const std::string hr = folder / "hr";
  testing::WriteFileBytes(hr, "LANG=en_US.UTF-8\nLC_TIME=hr_HR.UTF-8\n");
  const std::string other = folder / "drugi";
  testing::WriteFileBytes(other, "LC_TIME=C.UTF-8\n");
  const TDateTime when = EncodeDateTime({2026, 12, 14, 9, 5, 7});
  // The first file that names a locale decides.
  LoadLocaleFormats({folder / "nema", hr, other});
  EXPECT_EQ(DateTimeToDisplay(when), "14.12.2026 09:05:07");
  EXPECT_EQ(DateTimeToDisplay(EncodeDateTime({2026, 12, 14})), "14.12.2026");
  LoadLocaleFormats({other, hr});
  EXPECT_EQ(DateTimeToDisplay(when), "2026-12-14 09:05:07");
  // The environment's locale comes first: C gives the ISO form, not the file's.
  setenv("LANG", "C", 1);
  LoadLocaleFormats({hr});
  EXPECT_EQ(DateTimeToDisplay(when), "2026-12-14 09:05:07");
  setenv("LANG", "hr_HR.UTF-8", 1);
  LoadLocaleFormats({other});
  EXPECT_EQ(DateTimeToDisplay(when), "14.12.2026 09:05:07");
  for (const char* name : {"LANG", "LOCPATH"}) unsetenv(name);
  for (const auto& [name, value] : saved) setenv(name, value.c_str(), 1);
  std::setlocale(LC_TIME, "C");
}

}  // namespace
}  // namespace zelmora
