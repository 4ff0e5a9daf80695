#include "platform/date_time.h"

#include <chrono>
#include <cmath>

#include "platform/exception.h"

namespace zelmora {

namespace {

// Days from 0001-01-01 to 1899-12-30 (the epoch of the date-time values).
constexpr int64_t kDeltaDays = 693594;
constexpr double kMsPerDay = 86400000.0;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days since 0001-01-01 (day 1 = 0001-01-01).
int64_t DaysFromCivil(int y, int m, int d) {
  int64_t days = 0;
  int64_t py = y - 1;
  days = py * 365 + py / 4 - py / 100 + py / 400;
  for (int i = 1; i < m; ++i) days += DaysInMonth(y, i);
  return days + d;
}

void CivilFromDays(int64_t days, int& y, int& m, int& d) {
  // days counted from 0001-01-01 as day 1; Howard Hinnant's algorithm on a
  // shifted epoch.
  int64_t z = days - 1 - 719162 + 719468;  // to days since 1970-01-01, then shift
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t yy = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2 ? 1 : 0));
}

}  // namespace

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& result) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month))
    return false;
  if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
      p.Millisecond < 0 || p.Millisecond > 999)
    return false;
  double date = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) - kDeltaDays);
  double time =
      (((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.Millisecond) / kMsPerDay;
  // Before the epoch the fraction counts forward from the day, as a negative
  // whole part with a positive fraction.
  result = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDateTime(const DateTimeParts& parts) {
  TDateTime result;
  if (!TryEncodeDateTime(parts, result)) throw Exception("Neispravan datum ili vrijeme");
  return result;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  // Work in whole milliseconds, rounded, so that 10:15:36 never reads 10:15:35.999.
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  int64_t ms = std::llround(fraction * kMsPerDay);
  int64_t day = static_cast<int64_t>(whole);
  // Rounded up into the next calendar day. Before the epoch too: there the
  // fraction counts forward from the day as well, so the next day is one more.
  if (ms >= 86400000) {
    ms -= 86400000;
    day += 1;
  }
  DateTimeParts p;
  CivilFromDays(day + kDeltaDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime UnixToLocalDateTime(std::time_t seconds, int milliseconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  DateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour,        tm.tm_min,     tm.tm_sec == 60 ? 59 : tm.tm_sec,
                  milliseconds};
  return EncodeDateTime(p);
}

std::tm ToTm(const DateTimeParts& p) {
  std::tm tm{};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  tm.tm_isdst = -1;
  return tm;
}

namespace {

// The zone's offset from UTC at an instant, from the rules loaded at the
// last tzset().
long OffsetAt(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace

std::time_t LocalDateTimeToUnix(TDateTime value) {
  std::tm tm = ToTm(DecodeDateTime(value));
  // mktime re-reads the time zone (a stat of /etc/localtime) on every call,
  // which a run pays once per file it writes. Away from a change of the
  // zone's offset the answer is the fields taken as UTC less the offset;
  // the offset is the same a day either side (no zone changes it twice in
  // two days, and no offset reaches a day), so the instant lies in that
  // constant span. Near a change (a skipped or repeated hour) mktime decides.
  std::tm fields = tm;
  std::time_t as_utc = timegm(&fields);
  long offset = OffsetAt(as_utc);
  if (as_utc != -1 && OffsetAt(as_utc - 86400) == offset && OffsetAt(as_utc + 86400) == offset)
    return as_utc - offset;
  return std::mktime(&tm);
}

void RefreshTimeZone() { tzset(); }

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  return UnixToLocalDateTime(secs, static_cast<int>(ms % 1000));
}

double UnixNow() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return static_cast<double>(ms) / 1000.0;
}

}  // namespace zelmora
