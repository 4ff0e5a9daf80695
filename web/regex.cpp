#define PCRE2_CODE_UNIT_WIDTH 8
#include "web/regex.h"

#include <pcre2.h>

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

}  // namespace

struct TzeRegex::Impl {
  pcre2_compile_context* compile_context = nullptr;
  pcre2_match_context* match_context = nullptr;
  pcre2_code* code = nullptr;
  pcre2_match_data* match_data = nullptr;
  std::string_view subject;

  ~Impl() {
    pcre2_match_data_free(match_data);
    pcre2_code_free(code);
    pcre2_match_context_free(match_context);
    pcre2_compile_context_free(compile_context);
  }
};

TzeRegex::TzeRegex(std::string_view pattern, uint32_t options) : impl_(std::make_unique<Impl>()) {
  impl_->compile_context = pcre2_compile_context_create(nullptr);
  impl_->match_context = pcre2_match_context_create(nullptr);
  if (!impl_->compile_context || !impl_->match_context) throw Exception("PCRE2: out of memory");
  pcre2_set_character_tables(impl_->compile_context, Cp1250PcreTables());
  pcre2_set_match_limit(impl_->match_context, kMatchLimit);
  pcre2_set_depth_limit(impl_->match_context, kDepthLimit);

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              options, &error_code, &error_offset, impl_->compile_context);
  if (!impl_->code) {
    throw Exception(Format("Neispravan izraz na poziciji %d: %s",
                           {static_cast<long>(error_offset), ErrorText(error_code)}));
  }
  impl_->match_data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!impl_->match_data) throw Exception("PCRE2: out of memory");
}

TzeRegex::~TzeRegex() = default;

bool TzeRegex::Match(std::string_view subject, uint32_t options) {
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       0, options, impl_->match_data, impl_->match_context);
  if (rc >= 0) {
    impl_->subject = subject;
    return true;
  }
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
      rc == PCRE2_ERROR_HEAPLIMIT) {
    throw Exception(Format("Izraz je presložen za pretraživanje: %s", {ErrorText(rc)}));
  }
  throw Exception(Format("Pretraživanje nije uspjelo: %s", {ErrorText(rc)}));
}

std::string_view TzeRegex::Group(int number) const {
  if (number < 0 || static_cast<uint32_t>(number) >= pcre2_get_ovector_count(impl_->match_data)) {
    return {};
  }
  PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(impl_->match_data);
  PCRE2_SIZE start = ovector[2 * number];
  PCRE2_SIZE end = ovector[2 * number + 1];
  if (start == PCRE2_UNSET || end < start) return {};
  return impl_->subject.substr(start, end - start);
}

int TzeRegex::GroupNumber(const char* name) const {
  int n = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(name));
  return n < 0 ? -1 : n;
}

size_t TzeRegex::MatchStart() const { return pcre2_get_ovector_pointer(impl_->match_data)[0]; }
size_t TzeRegex::MatchEnd() const { return pcre2_get_ovector_pointer(impl_->match_data)[1]; }

}  // namespace zelmora
