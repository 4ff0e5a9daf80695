#include "platform/locale_formats.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>

// Under AddressSanitizer (gcc says so with __SANITIZE_ADDRESS__, clang with
// __has_feature) the leak checker is told about glibc's locale path below.
#if defined(__SANITIZE_ADDRESS__)
#define ZELMORA_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELMORA_LEAK_CHECKER 1
#endif
#endif
#if defined(ZELMORA_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/cp1250.h"

namespace zelmora {

namespace {

LocaleFormats& Formats() {
  static LocaleFormats formats;
  return formats;
}

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// The locale the environment names for times (LC_ALL, else LC_TIME, else
// LANG), or nullopt when it names none.
std::optional<std::string> EnvironmentTimeLocale() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string(value);
  }
  return std::nullopt;
}

// LC_TIME, else LANG, of the first file that exists ("NAME=value" lines,
// the value perhaps quoted); empty when it names neither.
std::string SystemTimeLocale(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    std::ifstream file(path);
    if (!file) continue;
    std::string lc_time, lang, line;
    while (std::getline(file, line)) {
      const size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string name = line.substr(0, equals), value = line.substr(equals + 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      if (name == "LC_TIME") lc_time = value;
      if (name == "LANG") lang = value;
    }
    return lc_time.empty() ? lang : lc_time;
  }
  return {};
}

bool IsCLocale(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

LocaleFormats FormatsOf(locale_t locale) {
  LocaleFormats f;
  f.ShortDate = nl_langinfo_l(D_FMT, locale);
  f.LongTime = nl_langinfo_l(T_FMT, locale);
  f.TwelveHourClock =
      Contains(f.LongTime, "%I") || Contains(f.LongTime, "%l") || Contains(f.LongTime, "%r");
  f.HourLeadingZero = !(Contains(f.LongTime, "%k") || Contains(f.LongTime, "%l"));
  std::string am = nl_langinfo_l(AM_STR, locale), pm = nl_langinfo_l(PM_STR, locale);
  f.AmDesignator = Utf8ToCp1250Lossy(am.empty() ? "AM" : am);
  f.PmDesignator = Utf8ToCp1250Lossy(pm.empty() ? "PM" : pm);
  if (f.ShortDate.empty()) f.ShortDate = "%m/%d/%y";
  if (f.LongTime.empty()) f.LongTime = "%H:%M:%S";
  return f;
}

}  // namespace

void LoadLocaleFormats(const std::vector<std::string>& system_files) {
#if defined(ZELMORA_LEAK_CHECKER)
  // With LOCPATH set, glibc 2.36 keeps the search path it splits for every
  // locale it loads and never frees it; the leak checker is told to ignore it.
  __lsan::ScopedDisabler glibc_keeps_the_locale_path;
#endif
  std::setlocale(LC_TIME, "");
  const std::optional<std::string> from_environment = EnvironmentTimeLocale();
  const std::string name = from_environment ? *from_environment : SystemTimeLocale(system_files);
  // The C locale's own date ("12/15/26") reads wrongly almost everywhere:
  // the C and POSIX locales, and one that is not installed, give ISO dates.
  locale_t locale = IsCLocale(name) ? nullptr : newlocale(LC_TIME_MASK, name.c_str(), nullptr);
  if (!locale) {
    LocaleFormats f;
    f.ShortDate = "%Y-%m-%d";
    f.LongTime = "%H:%M:%S";
    Formats() = f;
    return;
  }
  Formats() = FormatsOf(locale);
  freelocale(locale);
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
