#include "platform/locale_formats.h"

#include <langinfo.h>

#include <clocale>
#include <ctime>
#include <mutex>

#include "platform/cp1250.h"

namespace zelmora {

namespace {

LocaleFormats& Formats() {
  static LocaleFormats formats;
  return formats;
}

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

}  // namespace

void LoadLocaleFormats() {
  std::setlocale(LC_TIME, "");
  LocaleFormats f;
  f.ShortDate = nl_langinfo(D_FMT);
  f.LongTime = nl_langinfo(T_FMT);
  f.TwelveHourClock = Contains(f.LongTime, "%I") || Contains(f.LongTime, "%l") ||
                      Contains(f.LongTime, "%r");
  f.HourLeadingZero = !(Contains(f.LongTime, "%k") || Contains(f.LongTime, "%l"));
  std::string am = nl_langinfo(AM_STR), pm = nl_langinfo(PM_STR);
  f.AmDesignator = Utf8ToCp1250Lossy(am.empty() ? "AM" : am);
  f.PmDesignator = Utf8ToCp1250Lossy(pm.empty() ? "PM" : pm);
  if (f.ShortDate.empty()) f.ShortDate = "%m/%d/%y";
  if (f.LongTime.empty()) f.LongTime = "%H:%M:%S";
  Formats() = f;
}

void SetLocaleFormats(const LocaleFormats& formats) { Formats() = formats; }

const LocaleFormats& CurrentLocaleFormats() { return Formats(); }

std::string DateTimeToDisplay(TDateTime value) {
  DateTimeParts p = DecodeDateTime(value);
  std::tm tm = ToTm(p);
  // Day of week and of year, for formats that name them.
  std::tm copy = tm;
  std::time_t t = timegm(&copy);
  std::tm filled{};
  gmtime_r(&t, &filled);
  tm.tm_wday = filled.tm_wday;
  tm.tm_yday = filled.tm_yday;

  const LocaleFormats& f = Formats();
  std::string format = f.ShortDate;
  if (p.Hour != 0 || p.Minute != 0 || p.Second != 0) format += " " + f.LongTime;
  char buffer[256];
  size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
  return Utf8ToCp1250Lossy(std::string_view(buffer, n));
}

}  // namespace zelmora
