/*
 * Checks the snapshot's date-time text in both directions: tables of values for writing and
 * reading, texts that must be refused, and a round trip through a whole day. The hour form and the
 * designators come from the current locale settings, not from an argument, so each test installs a
 * region with SetLocaleFormats before it converts anything, and the fixture restores default
 * settings when the test ends.
 */
#include <gtest/gtest.h>

#include "platform/exception.h"
#include "platform/locale_formats.h"
#include "snapshot/entry_time.h"

namespace zelmora {
namespace {

LocaleFormats Region(bool twelve_hour, bool leading_zero, const char* am = "AM",
                     const char* pm = "PM") {
  LocaleFormats f;
  f.TwelveHourClock = twelve_hour;
  f.HourLeadingZero = leading_zero;
  f.AmDesignator = am;
  f.PmDesignator = pm;
  return f;
}

class SnapshotTimeText : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT ends the test early, so a region set by one test cannot change
  // the results of the next.
  ~SnapshotTimeText() override { SetLocaleFormats(LocaleFormats{}); }
};

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

TEST_F(SnapshotTimeText, WritesTheRegionsHourForm) {
  struct Case {
    LocaleFormats region;
    TDateTime value;
    const char* text;
  };
  // In the 12-hour form both hour 0 and hour 12 are written as 12; the designator still comes from
  // the 24-hour value, so 0:00:01 is AM and 12:30 is PM.
  const Case cases[] = {
      {Region(false, false), At(2008, 3, 15, 9, 5, 8), "2008-03-15 9-05-08"},
      {Region(false, true), At(2008, 3, 15, 9, 5, 8), "2008-03-15 09-05-08"},
      {Region(true, false), At(2008, 3, 15, 9, 5, 8), "2008-03-15 9-05-08 AM"},
      {Region(true, true, "prije", "poslije"), At(2008, 3, 15, 21, 5, 8),
       "2008-03-15 09-05-08 poslije"},
      {Region(true, false), At(2008, 3, 15, 0, 0, 1), "2008-03-15 12-00-01 AM"},
      {Region(true, false), At(2008, 3, 15, 12, 30, 0), "2008-03-15 12-30-00 PM"},
      {Region(false, true), At(2008, 3, 15), "2008-03-15"},
      {Region(true, false), At(2008, 3, 15, 0, 0, 0, 999), "2008-03-15"},  // ms ignored
      {Region(false, false), At(987, 1, 2, 23, 59, 59), "0987-01-02 23-59-59"},
  };
  for (const Case& c : cases) {
    SetLocaleFormats(c.region);
    EXPECT_EQ(DateTimeToText(c.value), c.text);
  }
}

TEST_F(SnapshotTimeText, ReadsDatesAndTimes) {
  SetLocaleFormats(Region(false, false));
  // "3-15" names no year, and the reader then takes it from the clock, so the expected value needs
  // the current year too.
  int this_year = DecodeDateTime(Now()).Year;
  struct Case {
    const char* text;
    TDateTime value;
  };
  // "14-30-00" is first tried as a date, year 14 and month 30; that fails, and the text is read
  // again from its start as a time.
  const Case cases[] = {
      {"2008-03-15", At(2008, 3, 15)},
      {"2008-03-15 14-30-00", At(2008, 3, 15, 14, 30)},
      {"2008-3-5", At(2008, 3, 5)},
      {" 2008 - 03 - 15  9-05-08", At(2008, 3, 15, 9, 5, 8)},
      {"2008-03-15-", At(2008, 3, 15)},
      {"2008-03-15 9", At(2008, 3, 15, 9)},
      {"2008-03-15 9-05", At(2008, 3, 15, 9, 5)},
      {"2008-03-15 9-05-08.250", At(2008, 3, 15, 9, 5, 8, 250)},
      {"2008-03-15 9-05-08 PM", At(2008, 3, 15, 21, 5, 8)},
      {"2008-03-15 pm 9-05-08", At(2008, 3, 15, 21, 5, 8)},
      {"2008-03-15 12-00-00 am", At(2008, 3, 15)},
      {"2008-03-15 9-05-08 ostatak", At(2008, 3, 15, 9, 5, 8)},  // after a time: ignored
      {"3-15", At(this_year, 3, 15)},
      {"14-30-00", At(1899, 12, 30, 14, 30)},  // not a date: a time alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The reader adds a separately encoded date and time, so the last bits may differ from a value
    // encoded in one step; this comparison allows four units in the last place.
    EXPECT_DOUBLE_EQ(TextToDateTime(c.text), c.value);
  }
}

TEST_F(SnapshotTimeText, RefusesWhatIsNoDateAndTime) {
  SetLocaleFormats(Region(true, false));
  // "9-05-08 x" is a valid date, 8 May of year 9, but "x" is no time; read again as a time alone
  // it must reach the end of the text, and "x" prevents that.
  for (const char* text : {"15-03-2008", "", "2008-02-30", "2008-03-15 13-00-00 PM",
                           "2008-03-15 0-10-00 AM", "2008-03-15 24-00-00", "2008-03-15 x",
                           "2008-03-15 9-60", "9-05-08 x", "datum", "2008/03/15"}) {
    try {
      TextToDateTime(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid date and time");
    }
  }
}

TEST_F(SnapshotTimeText, EveryWrittenTextReadsBackToTheSameSecond) {
  const LocaleFormats regions[] = {Region(false, false), Region(false, true),
                                   Region(true, false, "dop.", "pop."), Region(true, true)};
  for (const LocaleFormats& region : regions) {
    SetLocaleFormats(region);
    // Minute 0 covers the date written without a time. Later steps, such as 0:07:07 and 12:01:01,
    // cover both hours that the 12-hour form writes as 12.
    for (int minute_of_day = 0; minute_of_day < 24 * 60; minute_of_day += 7) {
      TDateTime value =
          At(2031, 12, 31, minute_of_day / 60, minute_of_day % 60, minute_of_day % 60);
      std::string text = DateTimeToText(value);
      ASSERT_DOUBLE_EQ(TextToDateTime(text), value) << text;
    }
  }
}

}  // namespace
}  // namespace zelmora
