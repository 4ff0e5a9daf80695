#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wctype.h>

#include <optional>
#include <string>

namespace zelmora {
namespace {

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// The code point of a UTF-8 text that holds exactly one character.
char32_t OnlyCodePoint(const std::string& utf8) {
  const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
  switch (utf8.size()) {
    case 1:
      return u[0];
    case 2:
      return (u[0] & 0x1F) << 6 | (u[1] & 0x3F);
    case 3:
      return (u[0] & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F);
    default:
      return 0xFFFFFFFF;
  }
}

TEST(Cp1250Conversion, EveryByteRoundTripsThroughUtf8) {
  const std::string bytes = AllBytes();
  const std::string utf8 = Cp1250ToUtf8(bytes);
  EXPECT_EQ(Utf8ToCp1250(utf8), bytes);
  EXPECT_EQ(Utf8ToCp1250Lossy(utf8), bytes);
  // Byte by byte too: each byte is one character of its own.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string u = Cp1250ToUtf8(one);
    EXPECT_EQ(Utf8ToCp1250(u), one) << "byte " << b;
    EXPECT_NE(OnlyCodePoint(u), 0xFFFFFFFFu) << "byte " << b;
  }
}

// The controls are the bytes below 32, DEL and the five bytes without a
// character, which stand for C1 controls; every byte beside them in
// 0x80-0x9F is a printable character (the euro sign, quotes, Š, ź ...).
TEST(Cp1250Conversion, ControlBytesAreThoseWithoutAPrintableCharacter) {
  std::string controls;
  for (int b = 0; b < 256; ++b)
    if (Cp1250IsControl(static_cast<unsigned char>(b))) controls += static_cast<char>(b);
  std::string expected;
  for (int b = 0; b < 32; ++b) expected += static_cast<char>(b);
  expected += "\x7F\x81\x83\x88\x90\x98";
  EXPECT_EQ(controls, expected);
}

TEST(Cp1250Conversion, KnownCharacters) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  };
  const Case cases[] = {
      {'A', "A"},
      {0x8A, "\xC5\xA0"},      // Š
      {0x9A, "\xC5\xA1"},      // š
      {0xC8, "\xC4\x8C"},      // Č
      {0xE8, "\xC4\x8D"},      // č
      {0xC6, "\xC4\x86"},      // Ć
      {0xE6, "\xC4\x87"},      // ć
      {0xD0, "\xC4\x90"},      // Đ
      {0xF0, "\xC4\x91"},      // đ
      {0x8E, "\xC5\xBD"},      // Ž
      {0x9E, "\xC5\xBE"},      // ž
      {0x80, "\xE2\x82\xAC"},  // euro sign
      {0xA0, "\xC2\xA0"},      // no-break space
      {0x81, "\xC2\x81"},      // unassigned: the C1 control of that number
      {0x98, "\xC2\x98"},      // unassigned
  };
  for (const Case& c : cases) {
    const std::string one(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1250ToUtf8(one), c.utf8) << "byte " << int(c.byte);
    EXPECT_EQ(Utf8ToCp1250(c.utf8), one) << "byte " << int(c.byte);
  }
  // Literals of this code base are stored in Windows-1250.
  EXPECT_EQ(Cp1250ToUtf8("Čćžšđ"_cp1250), "\xC4\x8C\xC4\x87\xC5\xBE\xC5\xA1\xC4\x91");
}

TEST(Cp1250Conversion, Utf8WithoutAWindows1250Form) {
  struct Case {
    const char* utf8;
    const char* lossy;
    bool well_formed;
  };
  const Case cases[] = {
      {"a\xE6\x97\xA5z", "a?z", true},      // CJK character
      {"\xF0\x9F\x98\x80", "?", true},      // four-byte character
      {"\xC3\xA6", "?", true},              // æ: Latin-1 but not Windows-1250
      {"x\xC3", "x?", false},               // cut short
      {"\xC0\xAF", "??", false},            // overlong
      {"\xED\xA0\x80", "???", false},       // surrogate
      {"\xFF", "?", false},                 // never valid
      {"\x80", "?", false},                 // stray continuation byte
      {"\xF4\x90\x80\x80", "????", false},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1250(c.utf8), std::nullopt) << c.utf8;
    EXPECT_EQ(Utf8ToCp1250Lossy(c.utf8), c.lossy) << c.utf8;
    EXPECT_EQ(IsUtf8(c.utf8), c.well_formed) << c.utf8;
  }
  // Windows-1250 text with Croatian letters is not UTF-8; UTF-8 text is.
  EXPECT_FALSE(IsUtf8("Šuma, čačkalica, đak"_cp1250));
  EXPECT_TRUE(IsUtf8(Cp1250ToUtf8("Šuma, čačkalica, đak"_cp1250)));
  EXPECT_TRUE(IsUtf8(""));
}

TEST(Cp1250Case, CroatianPairs) {
  struct Pair {
    unsigned char upper, lower;
  };
  const Pair pairs[] = {{0x8A, 0x9A}, {0xC8, 0xE8}, {0xC6, 0xE6}, {0xD0, 0xF0},
                        {0x8E, 0x9E}, {'A', 'a'},   {'Z', 'z'}};
  for (const Pair& p : pairs) {
    EXPECT_EQ(Cp1250ToUpper(p.lower), p.upper) << int(p.lower);
    EXPECT_EQ(Cp1250ToLower(p.upper), p.lower) << int(p.upper);
    EXPECT_EQ(Cp1250ToUpper(p.upper), p.upper);
    EXPECT_EQ(Cp1250ToLower(p.lower), p.lower);
    EXPECT_TRUE(Cp1250IsAlpha(p.upper));
    EXPECT_TRUE(Cp1250IsAlpha(p.lower));
  }
  const int non_letters[] = {'0', '@', '[', '`', '{', 0xD7, 0xF7, 0xA0, 0x80};
  for (int c : non_letters) {
    EXPECT_EQ(Cp1250ToUpper(c), c) << int(c);
    EXPECT_EQ(Cp1250ToLower(c), c) << int(c);
    EXPECT_FALSE(Cp1250IsAlpha(c)) << int(c);
  }
  EXPECT_EQ(Cp1250UpperCase("čevapčići i Đurđevak"_cp1250), "ČEVAPČIĆI I ĐURĐEVAK"_cp1250);
}

// Every byte's partners agree with Unicode's simple case mapping, as far as
// the partner exists in the code page.
TEST(Cp1250Case, TableAgreesWithUnicode) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  std::string to_utf8_table[256];
  for (int b = 0; b < 256; ++b)
    to_utf8_table[b] = Cp1250ToUtf8(std::string(1, static_cast<char>(b)));
  auto byte_of = [&](char32_t cp) -> int {
    for (int b = 0; b < 256; ++b)
      if (OnlyCodePoint(to_utf8_table[b]) == cp) return b;
    return -1;
  };
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    const char32_t cp = OnlyCodePoint(to_utf8_table[b]);
    const int up = byte_of(static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8)));
    const int low = byte_of(static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8)));
    EXPECT_EQ(Cp1250ToUpper(c), up >= 0 ? up : b) << "byte " << b;
    EXPECT_EQ(Cp1250ToLower(c), low >= 0 ? low : b) << "byte " << b;
  }
  freelocale(utf8);
}

TEST(Cp1250Case, SameTextAndStartsWithText) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"Projects", "PROJECTS", true},
      {"Šifra"_cp1250, "šIFRA"_cp1250, true},
      {"čćžšđ"_cp1250, "ČĆŽŠĐ"_cp1250, true},
      {"Đak"_cp1250, "Dak", false},
      {"Žaba"_cp1250, "Zaba", false},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"a b", "A B", true},
      {"[", "{", false},  // 0x5B and 0x7B differ by 32 but are no letters
      {"@", "`", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(StartsWithText("/Dnevnik?stranica=2", "/dnevnik"));
  EXPECT_TRUE(StartsWithText("ŠUMA"_cp1250, "šu"_cp1250));
  EXPECT_TRUE(StartsWithText("x", ""));
  EXPECT_FALSE(StartsWithText("/dn", "/dnevnik"));
  EXPECT_FALSE(StartsWithText("/log", "/dn"));
}

}  // namespace
}  // namespace zelmora
