// The snapshot's date-time text: "yyyy-mm-dd" and, unless the time is
// exactly midnight, a blank and the time with hyphens between its parts, in
// the hour form of the locale's regional settings; and an entry's time.
#include "snapshot/entry_time.h"

#include <optional>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"

namespace zelmora {

namespace {

constexpr char kSeparator = '-';

// A cursor over the text being read; every Scan* skips blanks first and
// leaves the position unchanged when it fails.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  size_t Position() const { return pos_; }
  void SetPosition(size_t pos) { pos_ = pos; }

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  // Up to four digits, like the platform's reader of date and time items.
  bool ScanNumber(int& value) {
    size_t start = pos_;
    SkipBlanks();
    size_t digits = 0;
    value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && value < 1000) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits == 0) pos_ = start;
    return digits > 0;
  }

  bool ScanChar(char c) {
    size_t start = pos_;
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    pos_ = start;
    return false;
  }

  bool ScanText(std::string_view symbol) {
    if (symbol.empty()) return false;
    size_t start = pos_;
    SkipBlanks();
    if (StartsWithText(text_.substr(pos_), symbol)) {
      pos_ += symbol.size();
      return true;
    }
    pos_ = start;
    return false;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

void AppendDigits(std::string& out, int value, int digits) {
  char buffer[4];
  for (int i = digits - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<size_t>(digits));
}

// -1 before noon, 1 after, 0 when no designator stands here.
int ScanDesignator(Reader& r) {
  const LocaleFormats& f = CurrentLocaleFormats();
  if (r.ScanText(f.AmDesignator) || r.ScanText("AM")) return -1;
  if (r.ScanText(f.PmDesignator) || r.ScanText("PM")) return 1;
  return 0;
}

bool ScanDate(Reader& r, TDateTime& date) {
  int n1, n2, n3;
  if (!(r.ScanNumber(n1) && r.ScanChar(kSeparator) && r.ScanNumber(n2))) return false;
  DateTimeParts p;
  if (r.ScanChar(kSeparator)) {
    if (!r.ScanNumber(n3)) return false;
    p.Year = n1;
    p.Month = n2;
    p.Day = n3;
  } else {
    p.Year = DecodeDateTime(Now()).Year;
    p.Month = n1;
    p.Day = n2;
  }
  if (!TryEncodeDateTime(p, date)) return false;
  r.ScanChar(kSeparator);
  r.SkipBlanks();
  return true;
}

bool ScanTime(Reader& r, TDateTime& time) {
  int am_pm = ScanDesignator(r);
  DateTimeParts p{1899, 12, 30, 0, 0, 0, 0};
  if (!r.ScanNumber(p.Hour)) return false;
  if (r.ScanChar(kSeparator)) {
    if (!r.ScanNumber(p.Minute)) return false;
    if (r.ScanChar(kSeparator)) {
      if (!r.ScanNumber(p.Second)) return false;
      if (r.ScanChar('.') && !r.ScanNumber(p.Millisecond)) return false;
    }
  }
  if (am_pm == 0) am_pm = ScanDesignator(r);
  if (am_pm != 0) {
    if (p.Hour == 0 || p.Hour > 12) return false;
    if (p.Hour == 12) p.Hour = 0;
    if (am_pm > 0) p.Hour += 12;
  }
  if (!TryEncodeDateTime(p, time)) return false;
  r.SkipBlanks();
  return true;
}

}  // namespace

std::string DateTimeToText(TDateTime value) {
  // Written digit by digit: a snapshot writes one of these for every entry.
  DateTimeParts p = DecodeDateTime(value);
  std::string text;
  text.reserve(24);
  if (p.Year > 9999) text += std::to_string(p.Year / 10000);
  AppendDigits(text, p.Year % 10000, 4);
  text += kSeparator;
  AppendDigits(text, p.Month, 2);
  text += kSeparator;
  AppendDigits(text, p.Day, 2);
  if (p.Hour == 0 && p.Minute == 0 && p.Second == 0) return text;

  const LocaleFormats& f = CurrentLocaleFormats();
  int hour = p.Hour;
  if (f.TwelveHourClock) hour = hour % 12 == 0 ? 12 : hour % 12;
  text += ' ';
  AppendDigits(text, hour, f.HourLeadingZero || hour >= 10 ? 2 : 1);
  text += kSeparator;
  AppendDigits(text, p.Minute, 2);
  text += kSeparator;
  AppendDigits(text, p.Second, 2);
  if (f.TwelveHourClock) {
    const std::string& designator = p.Hour < 12 ? f.AmDesignator : f.PmDesignator;
    if (!designator.empty()) text += ' ' + designator;
  }
  return text;
}

TDateTime TextToDateTime(std::string_view text) {
  Reader r(text);
  TDateTime date = 0, time = 0;
  if (ScanDate(r, date) && (r.AtEnd() || ScanTime(r, time)))
    return date < 0 ? date - time : date + time;  // the fraction counts forward
  // Not a date, or a date followed by no readable time: a time alone.
  Reader whole(text);
  if (ScanTime(whole, time) && whole.AtEnd()) return time;
  throw Exception(Format("'%s' is not a valid date and time", {text}));
}

TDateTime EntryTime(time_t modified, TFileTimeZone zone) {
  DateTimeParts p;
  if (!zone.LocalParts(modified, p) || p.Year < 1980) {
    p = {1980, 1, 1, 0, 0, 0, 0};
  } else if (p.Year > 2107) {
    p = {2107, 12, 31, 23, 59, 58, 0};
  } else {
    p.Second &= ~1;  // MS-DOS times count seconds in steps of two
  }
  return EncodeDateTime(p);
}

}  // namespace zelmora
