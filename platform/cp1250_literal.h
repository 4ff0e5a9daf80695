// Text inside the system is Windows-1250. Croatian texts in the sources are
// written as they read, in UTF-8, and marked with the suffix _cp1250:
//
//   Fail("Veza je prekinuta."_cp1250);
//
// The compiler turns such a literal into its Windows-1250 bytes (a
// const char array with the same NUL at the end, like the literal itself), so
// what the program says does not depend on a compiler option. A character
// without a Windows-1250 form fails the build. An escape such as "\x9A" in a
// marked literal would be read as UTF-8 and fails the build too; write such
// bytes in a literal of their own, without the suffix.
// scripts/cp1250_literals.py finds literals with non-ASCII text left unmarked.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "platform/utf8_decode.h"

namespace zelmora {

// The Unicode code point of each Windows-1250 byte from 0x80 on. The five
// bytes the code page leaves unassigned (0x81, 0x83, 0x88, 0x90, 0x98) stand
// for the C1 control of the same number, so that every byte has a form.
inline constexpr char16_t kCp1250HighCodePoints[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // 0xF8
};

namespace cp1250_literal {

// Not constexpr on purpose: reaching it while a literal is converted stops
// the build, and the compiler's message names it.
void TextIsNotUtf8();
void CharacterHasNoWindows1250Form();

// Decodes the character at bytes[at] (at < size), moves `at` past it and
// returns its Windows-1250 byte.
constexpr char NextByte(const char* bytes, std::size_t size, std::size_t& at) {
  char32_t point = 0;
  const std::size_t length = DecodeUtf8(std::string_view(bytes, size), at, point);
  if (length == 0) TextIsNotUtf8();
  at += length;
  if (point < 0x80) return static_cast<char>(point);
  for (std::size_t b = 0; b < 128; ++b)
    if (kCp1250HighCodePoints[b] == point) return static_cast<char>(0x80 + b);
  CharacterHasNoWindows1250Form();
  return 0;
}

template <char... Utf8>
consteval std::size_t Windows1250Size() {
  constexpr char bytes[] = {Utf8..., '\0'};
  std::size_t size = 0;
  for (std::size_t at = 0; at < sizeof...(Utf8); ++size) NextByte(bytes, sizeof...(Utf8), at);
  return size + 1;
}

template <std::size_t M>
struct Windows1250Bytes {
  char chars[M]{};
};

// One array per distinct text, shared by every use of it.
template <char... Utf8>
struct Converted {
  static constexpr Windows1250Bytes<Windows1250Size<Utf8...>()> value = [] {
    constexpr char bytes[] = {Utf8..., '\0'};
    Windows1250Bytes<Windows1250Size<Utf8...>()> out;
    std::size_t written = 0;
    for (std::size_t at = 0; at < sizeof...(Utf8);)
      out.chars[written++] = NextByte(bytes, sizeof...(Utf8), at);
    return out;
  }();
};

}  // namespace cp1250_literal

// The literal's characters as a template pack, a form gcc and clang both
// take. The standard form, a class-type parameter holding the text, makes
// clang 14 crash when it prints such a parameter in a diagnostic.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-string-literal-operator-template"
#endif
template <typename Char, Char... Utf8>
constexpr const auto& operator""_cp1250() {
  static_assert(std::is_same_v<Char, char>, "_cp1250 marks narrow literals only");
  return cp1250_literal::Converted<Utf8...>::value.chars;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

}  // namespace zelmora
