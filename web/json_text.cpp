/*
 * Writes text and numbers as JSON by plain byte and digit handling, independent of the locale.
 */
#include "web/json_text.h"

#include <charconv>
#include <cmath>

namespace zelmora {

std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string DecimalText(double value) {
  if (!std::isfinite(value)) return "0";
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  // Too many digits for the buffer, as with 1e300, also give "0".
  if (error != std::errc()) return "0";
  std::string text(buffer, end);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A small negative such as -0.0004 is rounded to "-0.000" and stripped to "-0".
  if (text == "-0") return "0";
  return text;
}

}  // namespace zelmora
