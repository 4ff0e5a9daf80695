#define PCRE2_CODE_UNIT_WIDTH 8
#include "web/regex.h"

#include <pcre2.h>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "web/pcre_tables.h"

namespace zelmora {

namespace {

std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  return n < 0 ? std::string("PCRE2 error ") + std::to_string(code)
               : std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

constexpr const char* kTooComplex = "Izraz je presložen za pretraživanje"_cp1250;

// Reading the clock costs more than a step, so it is read every this many.
constexpr uint64_t kStepsPerClockRead = 1024;

// Called by PCRE2 before every pattern item (automatic callouts): spends one
// step and, now and then, looks at the clock. A negative answer ends the
// match with that code.
int SpendStep(pcre2_callout_block*, void* data) {
  auto* budget = static_cast<TzeMatchBudget*>(data);
  if (budget->Steps == 0) return PCRE2_ERROR_CALLOUT;
  --budget->Steps;
  if (budget->Steps % kStepsPerClockRead == 0 &&
      std::chrono::steady_clock::now() >= budget->Deadline) {
    budget->Steps = 0;
    return PCRE2_ERROR_CALLOUT;
  }
  return 0;
}

}  // namespace

struct TzeRegex::Impl {
  pcre2_compile_context* compile_context = nullptr;
  pcre2_match_context* match_context = nullptr;
  pcre2_code* code = nullptr;
  pcre2_match_data* match_data = nullptr;
  TzeMatchBudget* budget = nullptr;

  ~Impl() {
    pcre2_match_data_free(match_data);
    pcre2_code_free(code);
    pcre2_match_context_free(match_context);
    pcre2_compile_context_free(compile_context);
  }
};

TzeRegex::TzeRegex(std::string_view pattern, uint32_t options, TzeMatchBudget* budget)
    : impl_(std::make_unique<Impl>()) {
  impl_->compile_context = pcre2_compile_context_create(nullptr);
  impl_->match_context = pcre2_match_context_create(nullptr);
  if (!impl_->compile_context || !impl_->match_context) throw Exception("PCRE2: out of memory");
  pcre2_set_character_tables(impl_->compile_context, Cp1250PcreTables());
  pcre2_set_match_limit(impl_->match_context, kMatchLimit);
  pcre2_set_depth_limit(impl_->match_context, kDepthLimit);
  impl_->budget = budget;

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  auto compile = [&](uint32_t with) {
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), with,
                         &error_code, &error_offset, impl_->compile_context);
  };
  impl_->code = compile(options);
  if (!impl_->code) {
    throw Exception(Format("Neispravan izraz na poziciji %d: %s",
                           {static_cast<long>(error_offset), ErrorText(error_code)}));
  }
  if (budget) {
    // Steps are counted by a callout before every pattern item. A long
    // pattern may be too large with them (15,000 literal characters are);
    // it then keeps the plain form and spends only time, which Match
    // checks before each subject (one subject is bounded by kMatchLimit).
    if (pcre2_code* counted = compile(options | PCRE2_AUTO_CALLOUT)) {
      pcre2_code_free(impl_->code);
      impl_->code = counted;
      pcre2_set_callout(impl_->match_context, SpendStep, budget);
    }
  }
  impl_->match_data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!impl_->match_data) throw Exception("PCRE2: out of memory");
}

TzeRegex::~TzeRegex() = default;

bool TzeRegex::Match(std::string_view subject, uint32_t options) {
  // A match that needs no callout (its first letter is nowhere in the
  // subject) spends nothing, so the clock is also read here.
  if (impl_->budget &&
      (impl_->budget->Steps == 0 || std::chrono::steady_clock::now() >= impl_->budget->Deadline)) {
    impl_->budget->Steps = 0;
    throw Exception(kTooComplex);
  }
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                       options, impl_->match_data, impl_->match_context);
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_CALLOUT && impl_->budget) throw Exception(kTooComplex);
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
    throw Exception(Format("%s: %s", {kTooComplex, ErrorText(rc)}));
  }
  throw Exception(Format("Pretraživanje nije uspjelo: %s"_cp1250, {ErrorText(rc)}));
}

}  // namespace zelmora
