// Fuzz target: the snapshot's date-time text. Any text is read or refused
// with Exception, never with a fault; and every whole-second time of the
// years 1..9999 written by DateTimeToText reads back as the same time, in 24-
// and 12-hour regional settings.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"
#include "snapshot/entry_time.h"

namespace {

struct Designators {
  const char* am;
  const char* pm;
};
constexpr Designators kDesignators[] = {
    {"AM", "PM"}, {"am", "pm"}, {"prijepodne", "poslijepodne"}, {"dop.", "pop."}};

uint32_t Take(const uint8_t*& data, size_t& size, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes && size > 0; ++i, ++data, --size) value = value << 8 | *data;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelmora;
  const uint8_t* cursor = data;
  size_t left = size;
  uint32_t settings = Take(cursor, left, 1);
  LocaleFormats formats;
  formats.TwelveHourClock = settings & 1;
  formats.HourLeadingZero = settings & 2;
  const Designators& d = kDesignators[(settings >> 2) % 4];
  formats.AmDesignator = d.am;
  formats.PmDesignator = d.pm;
  SetLocaleFormats(formats);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    TDateTime value = TextToDateTime(text);
    if (!std::isfinite(value)) std::abort();
  } catch (const Exception&) {
  }

  DateTimeParts p;
  p.Year = static_cast<int>(1 + Take(cursor, left, 2) % 9999);
  p.Month = static_cast<int>(1 + Take(cursor, left, 1) % 12);
  p.Day = static_cast<int>(1 + Take(cursor, left, 1) % 31);
  p.Hour = static_cast<int>(Take(cursor, left, 1) % 24);
  p.Minute = static_cast<int>(Take(cursor, left, 1) % 60);
  p.Second = static_cast<int>(Take(cursor, left, 1) % 60);
  p.Millisecond = 0;
  TDateTime value;
  if (!TryEncodeDateTime(p, value)) return 0;  // the 31st of a short month
  std::string written = DateTimeToText(value);
  TDateTime read;
  try {
    read = TextToDateTime(written);
  } catch (const Exception&) {
    std::abort();
  }
  DateTimeParts q = DecodeDateTime(read);
  if (q.Year != p.Year || q.Month != p.Month || q.Day != p.Day || q.Hour != p.Hour ||
      q.Minute != p.Minute || q.Second != p.Second) {
    std::abort();
  }
  return 0;
}
