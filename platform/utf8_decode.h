// Decoding one UTF-8 character, at compile time (platform/cp1250_literal.h)
// as at run time (platform/cp1250.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace zelmora {

// The length of the UTF-8 character at text[pos] (pos < text.size()), with
// its code point in `point`; 0 when the bytes there are no valid UTF-8: a
// stray continuation byte, a sequence cut short, an overlong form, a
// surrogate or a point beyond U+10FFFF.
constexpr std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& point) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  if (lead < 0x80) {
    point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace zelmora
