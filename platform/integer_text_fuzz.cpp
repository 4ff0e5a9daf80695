// Fuzz target: the integer text rule. TryStrToInt must agree with a plainly
// written reference of the rule on every text, and read back every value it
// could have been given in decimal or hexadecimal.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/integer_text.h"

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The rule, read off its description with the standard library's converter.
std::optional<int32_t> Reference(std::string_view text) {
  size_t blanks = text.find_first_not_of(' ');
  if (blanks == std::string_view::npos) return std::nullopt;
  text.remove_prefix(blanks);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string_view digits;
  bool hex = true;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    digits = text.substr(2);
  } else if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
    digits = text.substr(1);
  } else {
    hex = false;
    digits = text;
  }
  if (digits.empty()) return std::nullopt;
  if (hex) {
    if (digits.size() > 8) return std::nullopt;
    for (char c : digits) {
      if (!IsHexDigit(c)) return std::nullopt;
    }
    uint32_t pattern = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), pattern, 16);
    return static_cast<int32_t>(negative ? 0u - pattern : pattern);
  }
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
  if (digits.size() > 10) return std::nullopt;
  int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

void Check(std::string_view text) {
  std::optional<int32_t> value = zelmora::TryStrToInt(text);
  if (value != Reference(text)) std::abort();
  // The 64-bit form accepts everything the 32-bit one does, alike.
  if (value && zelmora::TryStrToInt64(text) != int64_t{*value}) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text);

  if (size >= 4) {
    int32_t value;
    std::memcpy(&value, data, 4);
    std::string decimal = std::to_string(value);
    if (zelmora::TryStrToInt(decimal) != value) std::abort();
    char hex[16];
    auto end = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(value), 16).ptr;
    if (zelmora::TryStrToInt("$" + std::string(hex, end)) != value) std::abort();
    Check(decimal + std::string(text.substr(4)));
  }
  if (size >= 8) {
    int64_t wide;
    std::memcpy(&wide, data, 8);
    if (zelmora::TryStrToInt64(std::to_string(wide)) != wide) std::abort();
  }
  return 0;
}
