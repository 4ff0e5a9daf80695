// A compiled PCRE2 pattern (8-bit, Windows-1250 character tables) with the
// few operations the event log page needs. Matching is bounded: a pattern
// that needs more than kMatchLimit steps or kDepthLimit backtracking depth on
// one subject raises Exception instead of running on; a pattern given a
// TzeMatchBudget also stops when the budget, shared by all its matches, runs
// out. One object per thread; compiling and matching share nothing between
// objects.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zelmora {

// What the matches of one request may spend together: matching steps (one
// per pattern item tried; not counted for a pattern too large to carry the
// counting) and time. Owned by the caller, used by one thread.
struct TzeMatchBudget {
  uint64_t Steps;
  std::chrono::steady_clock::time_point Deadline;
};

class TzeRegex {
 public:
  static constexpr uint32_t kMatchLimit = 200000;
  static constexpr uint32_t kDepthLimit = 2000;

  // PCRE2 compile options (PCRE2_CASELESS, PCRE2_MULTILINE, ...). Raises
  // Exception with the offset in the pattern and PCRE2's error text. With a
  // budget (which must outlive the object), every Match spends from it and
  // raises "Izraz je presložen za pretraživanje" once it is spent.
  TzeRegex(std::string_view pattern, uint32_t options, TzeMatchBudget* budget = nullptr);
  ~TzeRegex();
  TzeRegex(const TzeRegex&) = delete;
  TzeRegex& operator=(const TzeRegex&) = delete;

  // Searches the subject from offset 0 with the run-time options
  // (PCRE2_NOTEMPTY, ...). True on a match; raises Exception when a limit is
  // hit or matching fails otherwise.
  bool Match(std::string_view subject, uint32_t options);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmora
