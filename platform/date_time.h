// Date-time values: a double counting days since 30 December 1899, the
// fraction being the time of day, always in local time. 0 means "never" for
// the last-run times. Conversions to and from the system clock use the local
// time zone (localtime_r/mktime). Thread-safe.
#pragma once

#include <cstdint>
#include <ctime>

namespace zelmora {

using TDateTime = double;

struct DateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// False when the parts are no valid date (year 1..9999) or time of day.
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& result);
// Raises Exception on an invalid date or time.
TDateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(TDateTime value);
// The parts as a struct tm (tm_isdst = -1; weekday and year day not set).
std::tm ToTm(const DateTimeParts& parts);

// The current local date and time, to the millisecond.
TDateTime Now();
// The current time as seconds since 1970-01-01 UTC, to the millisecond.
double UnixNow();
// A point of the system clock as local date-time, and back.
TDateTime UnixToLocalDateTime(std::time_t seconds, int milliseconds = 0);
std::time_t LocalDateTimeToUnix(TDateTime value);
// Reads the system's time zone again (a change of /etc/localtime or TZ).
// The conversions above use the zone read at the last call; a run calls
// this once at its start rather than paying a look-up per file.
void RefreshTimeZone();

}  // namespace zelmora
