/*
 * Checks the conversions between calendar parts, day-count doubles and Unix times. The first tests
 * use fixed values and round trips, including dates before the epoch and values that round into
 * the next millisecond or day. The later ones involve the time zone: one runs in whatever zone the
 * process has, the other two name theirs. The comparison and printing operators let the assertions
 * take whole DateTimeParts values and show them on failure.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "testsupport/time_zone.h"

namespace zelmora {

// Test-only comparison and printing of the parts, found by argument lookup.
bool operator==(const DateTimeParts& a, const DateTimeParts& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
         a.Minute == b.Minute && a.Second == b.Second && a.Millisecond == b.Millisecond;
}

std::ostream& operator<<(std::ostream& os, const DateTimeParts& p) {
  return os << p.Year << "-" << p.Month << "-" << p.Day << " " << p.Hour << ":" << p.Minute << ":"
            << p.Second << "." << p.Millisecond;
}

namespace {

TEST(DateTime, EncodesDaysSinceTheEpochBothWays) {
  struct Case {
    DateTimeParts parts;
    double value;
  };
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{1900, 3, 1, 0, 0, 0, 0}, 61.0},  // 1900 is no leap year
      {{2000, 1, 1, 0, 0, 0, 0}, 36526.0},
      {{2000, 2, 29, 0, 0, 0, 0}, 36585.0},
      {{1899, 12, 30, 12, 0, 0, 0}, 0.5},
      {{1899, 12, 30, 6, 0, 0, 0}, 0.25},
      {{2024, 3, 5, 18, 0, 0, 0}, 45356.75},
      // Before the epoch the whole part counts back and the fraction forward.
      {{1899, 12, 29, 0, 0, 0, 0}, -1.0},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {{1899, 12, 28, 18, 0, 0, 0}, -2.75},
      {{1800, 1, 1, 0, 0, 0, 0}, -36522.0},
      {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
  };
  for (const Case& c : cases) {
    // 1899-12-28 18:00 is day -2 plus 0.75 of a day, stored as -2 - 0.75 = -2.75. Decoding
    // truncates to -2 and takes the absolute fraction, 0.75, to get 18:00 back.
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.value) << c.parts;
    EXPECT_EQ(DecodeDateTime(c.value), c.parts) << c.value;
  }
}

TEST(DateTime, DecodeGivesBackEveryEncodedPart) {
  const DateTimeParts cases[] = {
      {2024, 3, 5, 10, 15, 36, 0},     {2024, 3, 5, 10, 15, 36, 999},
      {2024, 12, 31, 23, 59, 59, 999}, {1850, 6, 15, 13, 45, 30, 250},
      {1899, 12, 29, 23, 59, 59, 1},   {1600, 2, 29, 0, 0, 0, 1},
      {1, 1, 1, 12, 30, 0, 0},         {9999, 12, 31, 23, 59, 59, 999},
  };
  // Near the year 9999 neighbouring doubles lie about 0.04 ms apart, so rounding to whole
  // milliseconds still restores the 999.
  for (const DateTimeParts& p : cases) EXPECT_EQ(DecodeDateTime(EncodeDateTime(p)), p) << p;
  // A whole year, hour by hour, across a leap day.
  const TDateTime start = EncodeDateTime({2023, 12, 1});
  // Most multiples of 1/24 have no exact double, so each hour relies on the rounding in
  // DecodeDateTime to come out with zero minutes, seconds and milliseconds. 366 days from 1
  // December 2023 take in 29 February 2024.
  for (int hour = 0; hour < 366 * 24; ++hour) {
    const TDateTime v = start + hour / 24.0;
    DateTimeParts d = DecodeDateTime(v);
    ASSERT_EQ(d.Minute, 0) << v;
    ASSERT_EQ(d.Second, 0) << v;
    ASSERT_EQ(d.Millisecond, 0) << v;
    // Compared as whole hours, because v and the encoded value may differ in their last bits.
    ASSERT_DOUBLE_EQ(std::round(EncodeDateTime(d) * 24), std::round(v * 24)) << d;
  }
}

TEST(DateTime, DecodeRoundsToTheNearestMillisecond) {
  const double ms = 1.0 / 86400000.0;
  struct Case {
    double value;
    DateTimeParts parts;
  };
  const TDateTime t = EncodeDateTime({2024, 3, 5, 10, 15, 36, 0});
  // In the first case before the epoch, -1.0 - (1 - ms / 10) truncates to day -1 with a fraction
  // that rounds to 86400000 ms. That full day carries to day 0, 1899-12-30, not back to day -2.
  const Case cases[] = {
      {t - ms / 10, {2024, 3, 5, 10, 15, 36, 0}},  // never 10:15:35.999
      {t + ms / 10, {2024, 3, 5, 10, 15, 36, 0}},
      {t + ms * 0.6, {2024, 3, 5, 10, 15, 36, 1}},
      // Rounding up past the last millisecond of a day gives the next day.
      {EncodeDateTime({2024, 12, 31}) + 1 - ms / 10, {2025, 1, 1, 0, 0, 0, 0}},
      // Also before the epoch, where the fraction still counts forward.
      {-1.0 - (1 - ms / 10), {1899, 12, 30, 0, 0, 0, 0}},
      {-2.0 - (1 - ms / 10), {1899, 12, 29, 0, 0, 0, 0}},
      {-1.0 - ms * 0.4, {1899, 12, 29, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeDateTime(c.value), c.parts) << c.value;
}

TEST(DateTime, RejectsInvalidParts) {
  // Each entry breaks a single limit; members left out keep their zero time defaults. 1900 divides
  // by 100 but not by 400, so it has no 29 February, unlike 2000 below.
  const DateTimeParts bad[] = {
      {1900, 2, 29},       {2023, 2, 29},          {2024, 4, 31},
      {2024, 13, 1},       {2024, 0, 1},           {2024, 1, 0},
      {0, 1, 1},           {10000, 1, 1},          {2024, 1, 1, 24},
      {2024, 1, 1, 0, 60}, {2024, 1, 1, 0, 0, 60}, {2024, 1, 1, 0, 0, 0, 1000},
      {2024, 1, 1, -1},
  };
  for (const DateTimeParts& p : bad) {
    TDateTime out = 123;
    EXPECT_FALSE(TryEncodeDateTime(p, out)) << p;
    EXPECT_THROW(EncodeDateTime(p), Exception) << p;
  }
  TDateTime out = 0;
  EXPECT_TRUE(TryEncodeDateTime({2000, 2, 29}, out));
  EXPECT_TRUE(TryEncodeDateTime({2024, 2, 29, 23, 59, 59, 999}, out));
}

TEST(DateTime, LocalClockConversionsAgree) {
  // Noon in January and in July: away from any daylight-saving change.
  for (std::time_t t : {std::time_t{1705320000}, std::time_t{1721044800}, std::time_t{0}}) {
    TDateTime local = UnixToLocalDateTime(t);
    // The instants are whole seconds, since LocalDateTimeToUnix drops milliseconds and could not
    // give a fraction back.
    EXPECT_EQ(LocalDateTimeToUnix(local), t);
    std::tm tm{};
    localtime_r(&t, &tm);
    DateTimeParts p = DecodeDateTime(local);
    EXPECT_EQ(p.Year, tm.tm_year + 1900);
    EXPECT_EQ(p.Hour, tm.tm_hour);
    EXPECT_EQ(p.Minute, tm.tm_min);
  }
  EXPECT_EQ(DecodeDateTime(UnixToLocalDateTime(1705320000, 250)).Millisecond, 250);

  const std::time_t before = std::time(nullptr);
  const TDateTime now = Now();
  const std::time_t after = std::time(nullptr);
  // Now() loses its milliseconds here and becomes a whole second, which must lie between the two
  // clock readings.
  EXPECT_GE(LocalDateTimeToUnix(now), before);
  EXPECT_LE(LocalDateTimeToUnix(now), after);
}

}  // namespace

using testing::InTimeZone;

TEST(DateTime, LocalToUnixAgreesWithMktimeAlsoAroundOffsetChanges) {
  // Ordinary times, the hours either side of a change, and the skipped and
  // the repeated hour themselves, in zones east and west of Greenwich and
  // south of the equator, and at the ends of the snapshot's years.
  const std::vector<DateTimeParts> times = {
      {2024, 1, 15, 12, 0, 0},    {2024, 7, 15, 12, 0, 0},  {1980, 1, 1, 0, 0, 0},
      {2107, 12, 31, 23, 59, 58}, {2024, 3, 30, 2, 30, 0},  {2024, 3, 31, 1, 59, 58},
      {2024, 3, 31, 2, 30, 0},    {2024, 3, 31, 3, 0, 0},   {2024, 3, 31, 3, 30, 0},
      {2024, 10, 27, 1, 30, 0},   {2024, 10, 27, 2, 30, 0}, {2024, 10, 27, 3, 0, 0},
      {2024, 10, 28, 2, 30, 0},   {2024, 3, 10, 2, 30, 0},  {2024, 11, 3, 1, 30, 0},
      {2024, 4, 7, 2, 30, 0},     {2024, 10, 6, 2, 30, 0},  {2000, 2, 29, 23, 59, 58}};
  // UTC has no changes and takes the shortcut without mktime. In Zagreb 2024-03-30 02:30 does not:
  // the offset is 3600, but 7200 a day later, so mktime decides.
  for (const char* zone : {"Europe/Zagreb", "America/New_York", "Australia/Sydney", "UTC"}) {
    InTimeZone in(zone);
    for (const DateTimeParts& p : times) {
      // Filled by hand rather than with ToTm, which LocalDateTimeToUnix itself uses, so a mistake
      // there would show. It is built anew each time because mktime rewrites its argument.
      std::tm tm{};
      tm.tm_year = p.Year - 1900;
      tm.tm_mon = p.Month - 1;
      tm.tm_mday = p.Day;
      tm.tm_hour = p.Hour;
      tm.tm_min = p.Minute;
      tm.tm_sec = p.Second;
      tm.tm_isdst = -1;
      EXPECT_EQ(LocalDateTimeToUnix(EncodeDateTime(p)), std::mktime(&tm)) << zone << " " << p;
    }
  }
}

TEST(DateTime, RefreshTimeZoneTakesUpAChangedZone) {
  const TDateTime noon = EncodeDateTime({2024, 1, 15, 12, 0, 0});
  InTimeZone zagreb("Europe/Zagreb");
  std::time_t in_zagreb = LocalDateTimeToUnix(noon);
  setenv("TZ", "America/New_York", 1);
  // localtime_r need not notice a changed TZ by itself; this call loads the new rules.
  RefreshTimeZone();
  // Noon is 11:00 UTC in Zagreb and 17:00 UTC in New York in January, six hours later. The Zagreb
  // instant therefore reads 6:00 in New York.
  EXPECT_EQ(LocalDateTimeToUnix(noon) - in_zagreb, 6 * 3600);
  EXPECT_EQ(DecodeDateTime(UnixToLocalDateTime(in_zagreb)).Hour, 6);
}

}  // namespace zelmora
