// Fuzz target: DumpEventLog with random entries, filters and page numbers.
// The input is lines: the filter, the page number text, the page size, then
// one entry per line. A filter is either refused with Exception (bad pattern,
// matching limits) or the page lists exactly the matching entries of the
// requested page, newest first and numbered from the page's first row; it
// never hangs (the run's -timeout catches a filter that escapes the limits).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "eventlog/event_log.h"
#include "platform/exception.h"
#include "platform/integer_text.h"
#include "web/html_escape.h"
#include "web/log_dump.h"
#include "web/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

constexpr std::string_view kPage =
    "<p>{%EVENTPREVPAGE%}|{%EVENTNEXTPAGE%}</p>"
    "<!--{%EVENTLOG%}-->[{%EVENTID%}={%EVENTTEXT%}]<!--{%/EVENTLOG%}--><p>end</p>";

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 300) {
    size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelmora;
  std::vector<std::string_view> lines = Lines({reinterpret_cast<const char*>(data), size});
  while (lines.size() < 3) lines.emplace_back();
  std::string_view filter = lines[0];
  std::string_view page_text = lines[1];
  int32_t page_size = static_cast<int32_t>(StrToIntDef(lines[2], 20) % 64);
  TtuEventLog log;
  for (size_t i = 3; i < lines.size(); ++i) log.Add(lines[i]);

  std::string page;
  try {
    page = DumpEventLog(log, std::string(kPage), page_text, filter, page_size);
  } catch (const Exception&) {
    return 0;  // a refused filter
  }

  // The rows a plain walk over every entry gives.
  const int64_t page_number = StrToIntDef(page_text, 1);
  const int64_t skip = static_cast<int64_t>(page_size) * (page_number - 1);
  std::unique_ptr<TzeRegex> regex;
  if (!filter.empty() && log.Count() > 0)
    regex = std::make_unique<TzeRegex>(filter, PCRE2_CASELESS);
  std::string rows;
  int64_t n = 0;
  for (int32_t i = 0; i < log.Count(); ++i) {
    const std::string& entry = log.Items(i).Text;
    bool passes;
    try {
      passes = !regex || regex->Match(entry, PCRE2_NOTEMPTY);
    } catch (const Exception&) {
      // Past the page's end the dump never tested this entry.
      if (n >= skip + page_size) break;
      std::abort();
    }
    if (passes && ++n > skip) {
      rows += "[" + std::to_string(n) + "=" + HtmlEscape(entry) + "]";
    }
    if (n >= skip + page_size) break;
  }
  std::string expected = "<p>" + std::to_string(std::max<int64_t>(page_number - 1, 1)) + "|" +
                         std::to_string(page_number + 1) + "</p>" + rows + "<p>end</p>";
  if (page != expected) std::abort();
  return 0;
}
