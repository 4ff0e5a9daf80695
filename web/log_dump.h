// DumpEventLog: the event log page. Cuts the row template out of the page
// between "<!--{%EVENTLOG%}-->" and "<!--{%/EVENTLOG%}-->", repeats it for
// the entries of the requested page (newest first, optionally only those
// whose text matches the filter) and fills the paging links. Runs on an HTTP
// connection thread; holds the log's lock for the walk, which stops as soon
// as the page is full.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmora {

class TtuEventLog;

// page_number_text: the "page" parameter, trimmed (integer text rule,
// default 1). filter_text: the "filter" parameter, untrimmed; empty means no
// filter, otherwise a PCRE2 pattern matched caselessly. Raises Exception for
// an invalid filter (at the first tested entry) or a filter that exceeds the
// matching limits.
std::string DumpEventLog(const TtuEventLog& log, std::string page_text,
                         std::string_view page_number_text, std::string_view filter_text,
                         int32_t page_size);

}  // namespace zelmora
