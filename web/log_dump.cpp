#define PCRE2_CODE_UNIT_WIDTH 8
#include "web/log_dump.h"

#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "eventlog/event_log.h"
#include "platform/integer_text.h"
#include "platform/locale_formats.h"
#include "web/html_escape.h"
#include "web/regex.h"

namespace zelmora {

namespace {

constexpr std::string_view kBlockOpen = "<!--{%EVENTLOG%}-->";
constexpr std::string_view kBlockClose = "<!--{%/EVENTLOG%}-->";

// Entries whose references are taken under the log's lock at a time; the
// filter is matched with the lock released.
constexpr int32_t kChunkSize = 256;

// Replaces the first occurrence of the placeholder (case as written).
void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view value) {
  size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// The block runs from the first opening marker to the last closing marker
// after it (what a greedy ".*" between the two would take). Found by plain
// search: the block is the template's, not the user's, so it must never
// depend on the filter's matching limits.
std::optional<std::pair<size_t, size_t>> FindBlock(const std::string& page_text) {
  size_t open = page_text.find(kBlockOpen);
  if (open == std::string::npos) return std::nullopt;
  size_t close = page_text.rfind(kBlockClose);
  if (close == std::string::npos || close < open + kBlockOpen.size()) return std::nullopt;
  return std::make_pair(open, close + kBlockClose.size());
}

}  // namespace

std::string DumpEventLog(const TtuEventLog& log, std::string page_text,
                         std::string_view page_number_text, std::string_view filter_text,
                         int32_t page_size) {
  TzeMatchBudget budget{kFilterSteps, std::chrono::steady_clock::now() + kFilterTime};
  return DumpEventLog(log, std::move(page_text), page_number_text, filter_text, page_size, budget);
}

std::string DumpEventLog(const TtuEventLog& log, std::string page_text,
                         std::string_view page_number_text, std::string_view filter_text,
                         int32_t page_size, TzeMatchBudget& budget) {
  // 1. The row template, and where the block lies.
  const std::optional<std::pair<size_t, size_t>> block_span = FindBlock(page_text);
  std::string row_template;
  if (block_span) {
    const size_t from = block_span->first + kBlockOpen.size();
    row_template = page_text.substr(from, block_span->second - kBlockClose.size() - from);
  }

  // 2. Paging, in 64 bits so that extreme page numbers cannot overflow.
  const int64_t page = StrToIntDef(page_number_text, 1);
  const int64_t skip = static_cast<int64_t>(page_size) * (page - 1);

  // 3./4. The rows; the filter is compiled at the first tested entry. The
  // entries are those present now (later ones are not shown), newest first,
  // taken a chunk at a time so that writers and other pages never wait for
  // the matching.
  std::string rows;
  if (!row_template.empty()) {
    std::unique_ptr<TzeRegex> filter;
    std::vector<std::shared_ptr<const TtuEvent>> chunk;
    int64_t n = 0;
    bool full = false;  // or nothing more to show
    // Every entry kept when the page began stays readable through the
    // snapshot, however many are added or dropped meanwhile, so a page is
    // whole unless it reaches the oldest of them.
    const TtuEventSnapshot entries = log.Snapshot();
    for (int64_t end = entries.EndNumber(); end > entries.FirstNumber() && !full;) {
      const int64_t from = std::max<int64_t>(end - kChunkSize, entries.FirstNumber());
      chunk.clear();
      entries.Range(from, end, chunk);
      end = from;
      for (auto it = chunk.rbegin(); it != chunk.rend(); ++it) {
        const TtuEvent& entry = **it;
        bool passes = true;
        if (!filter_text.empty()) {
          if (!filter) filter = std::make_unique<TzeRegex>(filter_text, PCRE2_CASELESS, &budget);
          passes = filter->Match(entry.Text, PCRE2_NOTEMPTY);
        }
        if (passes && ++n > skip) {
          std::string row = row_template;
          ReplaceFirst(row, "{%EVENTID%}", std::to_string(n));
          ReplaceFirst(row, "{%EVENTTIME%}", HtmlEscape(DateTimeToDisplay(entry.Time)));
          ReplaceFirst(row, "{%EVENTTEXT%}", HtmlEscape(entry.Text));
          rows += row;
        }
        if (n >= skip + page_size) {
          full = true;
          break;
        }
      }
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
