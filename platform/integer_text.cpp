/*
 * Parses in one pass from left to right: blanks, a sign, a prefix that picks the base, then digits
 * to the very end. The 32-bit and 64-bit forms share that pass and differ only in the decimal
 * limit they hand it. A refusal travels as nullopt until StrToIntDef turns it into the fallback.
 */
#include "platform/integer_text.h"

namespace zelmora {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

// The rule, decimal values limited to `max` (and -max - 1).
std::optional<int64_t> ParseInteger(std::string_view text, uint64_t max) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Refuses empty text and a bare sign or prefix, which would otherwise read as 0.
  if (i >= text.size()) return std::nullopt;

  if (hex) {
    if (text.size() - i > 8) return std::nullopt;
    uint32_t pattern = 0;
    for (; i < text.size(); ++i) {
      int v = HexDigitValue(text[i]);
      if (v < 0) return std::nullopt;
      pattern = (pattern << 4) | static_cast<uint32_t>(v);
    }
    // Unsigned negation wraps, so 0x80000000 stays INT32_MIN without signed overflow.
    if (negative) pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
  }

  // The magnitude may reach max + 1 for a negative value.
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, so value never passes max + 1. With max 2147483647, a value of
    // 214748364 may still take the digit 8, since (2147483648 - 8) / 10 is 214748364, but not 9,
    // which lowers the bound to 214748363.
    if (value > (max + 1 - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (!negative) {
    if (value > max) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  // -value, computed without overflow for the magnitude max + 1.
  return value == 0 ? 0 : -static_cast<int64_t>(value - 1) - 1;
}

}  // namespace

std::optional<int32_t> TryStrToInt(std::string_view text) {
  std::optional<int64_t> value = ParseInteger(text, INT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<int64_t> TryStrToInt64(std::string_view text) {
  return ParseInteger(text, INT64_MAX);
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  auto v = TryStrToInt(text);
  return v ? *v : fallback;
}

}  // namespace zelmora
