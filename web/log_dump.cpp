#define PCRE2_CODE_UNIT_WIDTH 8
#include "web/log_dump.h"

#include <pcre2.h>

#include <memory>
#include <optional>

#include "eventlog/event_log.h"
#include "platform/integer_text.h"
#include "platform/locale_formats.h"
#include "web/html_escape.h"
#include "web/regex.h"

namespace zelmora {

namespace {

constexpr std::string_view kBlockPattern =
    "<!--\\{%EVENTLOG%\\}-->(?P<redak>.*)<!--\\{%/EVENTLOG%\\}-->";

// Replaces the first occurrence of the placeholder (case as written).
void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view value) {
  size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string DumpEventLog(const TtuEventLog& log, std::string page_text,
                         std::string_view page_number_text, std::string_view filter_text,
                         int32_t page_size) {
  // 1. The row template, and where the block lies.
  TzeRegex block(kBlockPattern, PCRE2_MULTILINE | PCRE2_DOTALL);
  std::string row_template;
  std::optional<std::pair<size_t, size_t>> block_span;
  if (block.Match(page_text, 0)) {
    block_span.emplace(block.MatchStart(), block.MatchEnd());
    int group = block.GroupNumber("redak");
    if (group >= 0) row_template = std::string(block.Group(group));
  }

  // 2. Paging, in 64 bits so that extreme page numbers cannot overflow.
  const int64_t page = StrToIntDef(page_number_text, 1);
  const int64_t skip = static_cast<int64_t>(page_size) * (page - 1);

  // 3./4. The rows; the filter is compiled at the first tested entry.
  std::string rows;
  if (!row_template.empty()) {
    std::unique_ptr<TzeRegex> filter;
    auto walk = log.GetEnumerator();  // holds the log's lock until the walk ends
    int64_t n = 0;
    while (walk->MoveNext()) {
      const TtuEvent& entry = walk->Current();
      bool passes = true;
      if (!filter_text.empty()) {
        if (!filter) filter = std::make_unique<TzeRegex>(filter_text, PCRE2_CASELESS);
        passes = filter->Match(entry.Text, PCRE2_NOTEMPTY);
      }
      if (passes && ++n > skip) {
        std::string row = row_template;
        ReplaceFirst(row, "{%EVENTID%}", std::to_string(n));
        ReplaceFirst(row, "{%EVENTTIME%}", HtmlEscape(DateTimeToDisplay(entry.Time)));
        ReplaceFirst(row, "{%EVENTTEXT%}", HtmlEscape(entry.Text));
        rows += row;
      }
      if (n >= skip + page_size) break;
    }
  }

  // 5. The block, markers included, becomes the rows.
  if (block_span) {
    page_text.replace(block_span->first, block_span->second - block_span->first, rows);
  }

  // 6./7. Paging links.
  ReplaceFirst(page_text, "{%EVENTPREVPAGE%}", std::to_string(page - 1 > 1 ? page - 1 : 1));
  ReplaceFirst(page_text, "{%EVENTNEXTPAGE%}", std::to_string(page + 1));
  return page_text;
}

}  // namespace zelmora
