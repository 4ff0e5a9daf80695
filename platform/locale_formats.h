// The locale's date and time conventions, read once at program start from
// LC_TIME (setlocale(LC_TIME, "")): the display form used by the event log and
// the pages, and the regional settings of the snapshot's time text.
// LoadLocaleFormats() runs before any other thread starts; afterwards the
// formats are read-only and may be read from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/date_time.h"

namespace zelmora {

struct LocaleFormats {
  std::string ShortDate = "%m/%d/%y";  // nl_langinfo(D_FMT)
  std::string LongTime = "%H:%M:%S";   // nl_langinfo(T_FMT)
  bool TwelveHourClock = false;        // T_FMT uses %I, %l or %r
  bool HourLeadingZero = true;         // false when the hour is %k or %l
  std::string AmDesignator = "AM";     // AM_STR
  std::string PmDesignator = "PM";     // PM_STR
};

// The system's locale setting, read when the environment gives no locale.
inline const std::vector<std::string> kSystemLocaleFiles = {"/etc/default/locale",
                                                            "/etc/locale.conf"};

// Reads the formats of the environment's LC_TIME. A process whose
// environment sets no locale (LC_ALL, LC_TIME and LANG all unset, as under
// systemd) takes LC_TIME, else LANG, from the first of `system_files` that
// exists. Where the locale is none, C or POSIX (also C.UTF-8), or one not
// installed, the formats are "%Y-%m-%d" and "%H:%M:%S".
void LoadLocaleFormats(const std::vector<std::string>& system_files = kSystemLocaleFiles);
// Sets the formats directly (tests).
void SetLocaleFormats(const LocaleFormats& formats);
const LocaleFormats& CurrentLocaleFormats();

// The display form: the short date, then, unless the time of day is exactly
// midnight (milliseconds ignored), a blank and the long time.
std::string DateTimeToDisplay(TDateTime value);

}  // namespace zelmora
