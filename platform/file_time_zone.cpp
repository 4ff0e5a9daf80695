#include "platform/file_time_zone.h"

namespace zelmora {

TFileTimeZone TFileTimeZone::At(std::time_t now) {
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return TFileTimeZone(0);
  return TFileTimeZone(tm.tm_gmtoff);
}

TFileTimeZone TFileTimeZone::Current() { return At(std::time(nullptr)); }

bool TFileTimeZone::LocalParts(std::time_t utc, DateTimeParts& parts) const {
  // The fixed offset applied to the instant, then read as UTC: no zone rule
  // is consulted.
  std::time_t shifted = utc + offset_;
  std::tm tm{};
  if (!gmtime_r(&shifted, &tm)) return false;
  parts = {tm.tm_year + 1900,
           tm.tm_mon + 1,
           tm.tm_mday,
           tm.tm_hour,
           tm.tm_min,
           tm.tm_sec == 60 ? 59 : tm.tm_sec,
           0};
  return true;
}

std::time_t TFileTimeZone::ToUtc(TDateTime local) const {
  DateTimeParts p = DecodeDateTime(local);
  p.Millisecond = 0;
  std::tm tm = ToTm(p);
  return timegm(&tm) - offset_;
}

}  // namespace zelmora
