// DumpEventLog: the event log page. Cuts the row template out of the page
// between "<!--{%EVENTLOG%}-->" and "<!--{%/EVENTLOG%}-->", repeats it for
// the entries of the requested page (newest first, optionally only those
// whose text matches the filter) and fills the paging links. Runs on an HTTP
// connection thread. The walk stops as soon as the page is full; it takes the
// log's lock only to take a snapshot of the entries and handles to a chunk of
// them, never while it matches, and it shows the entries present when it
// began, all of them however many are added or dropped while it walks (a
// page is whole unless it reaches the oldest).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/regex.h"

namespace zelmora {

class TtuEventLog;

// What the filter may spend on one page, over all the entries it tests.
inline constexpr uint64_t kFilterSteps = 50'000'000;
inline constexpr std::chrono::milliseconds kFilterTime{2000};

// page_number_text: the "page" parameter, trimmed (integer text rule,
// default 1). filter_text: the "filter" parameter, untrimmed; empty means no
// filter, otherwise a PCRE2 pattern matched caselessly. Raises Exception for
// an invalid filter (at the first tested entry), or "Izraz je presložen za
// pretraživanje" for a filter that exceeds the matching limits of one entry
// or, over the whole walk, kFilterSteps steps or kFilterTime.
std::string DumpEventLog(const TtuEventLog& log, std::string page_text,
                         std::string_view page_number_text, std::string_view filter_text,
                         int32_t page_size);
// The same, spending from the given budget instead of a fresh one of
// kFilterSteps and kFilterTime; what is left stays in `budget`.
std::string DumpEventLog(const TtuEventLog& log, std::string page_text,
                         std::string_view page_number_text, std::string_view filter_text,
                         int32_t page_size, TzeMatchBudget& budget);

}  // namespace zelmora
