#include "platform/locale_formats.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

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

TEST_F(DisplayForm, CLocaleGivesTheDefaults) {
  const char* old_lc_all = std::getenv("LC_ALL");
  const std::string saved_lc_all = old_lc_all ? old_lc_all : "";
  setenv("LC_ALL", "C", 1);
  LoadLocaleFormats();
  if (old_lc_all)
    setenv("LC_ALL", saved_lc_all.c_str(), 1);
  else
    unsetenv("LC_ALL");
  std::setlocale(LC_TIME, "C");

  const LocaleFormats& f = CurrentLocaleFormats();
  EXPECT_EQ(f.ShortDate, "%m/%d/%y");
  EXPECT_EQ(f.LongTime, "%H:%M:%S");
  EXPECT_FALSE(f.TwelveHourClock);
  EXPECT_TRUE(f.HourLeadingZero);
  EXPECT_EQ(f.AmDesignator, "AM");
  EXPECT_EQ(f.PmDesignator, "PM");
  EXPECT_EQ(DateTimeToDisplay(EncodeDateTime({2024, 3, 5, 0, 0, 0})), "03/05/24");
}

}  // namespace
}  // namespace zelmora
