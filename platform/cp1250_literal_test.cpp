#include "platform/cp1250_literal.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

namespace zelmora {
namespace {

// The code point iconv gives a Windows-1250 byte; 0 where it knows none.
char32_t IconvCodePoint(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", "CP1250");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  uint32_t out = 0;
  char* inp = in;
  char* outp = reinterpret_cast<char*>(&out);
  size_t inleft = 1, outleft = sizeof out;
  const bool converted = iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<size_t>(-1);
  iconv_close(cd);
  return converted && outleft == 0 ? out : 0;
}

TEST(Cp1250Table, AgreesWithTheSystemsCodePage) {
  if (iconv_t cd = iconv_open("UTF-32LE", "CP1250"); cd == reinterpret_cast<iconv_t>(-1))
    GTEST_SKIP() << "iconv knows no CP1250";
  else
    iconv_close(cd);
  for (int b = 0x80; b < 0x100; ++b) {
    const char32_t expected = IconvCodePoint(static_cast<unsigned char>(b));
    if (expected == 0)  // unassigned: the C1 control of the same number
      EXPECT_EQ(kCp1250HighCodePoints[b - 0x80], static_cast<char32_t>(b)) << "byte " << b;
    else
      EXPECT_EQ(kCp1250HighCodePoints[b - 0x80], expected) << "byte " << b;
  }
}

TEST(Cp1250Literal, HoldsTheWindows1250BytesAndTheLiteralsShape) {
  struct Case {
    std::string converted;
    std::string expected;
  };
  const Case cases[] = {
      {"Čćžšđ ČĆŽŠĐ"_cp1250, "\xC8\xE6\x9E\x9A\xF0 \xC8\xC6\x8E\x8A\xD0"},
      {"€ „navod“ ‘x’ – — … ˇ˙"_cp1250, "\x80 \x84navod\x93 \x91x\x92 \x96 \x97 \x85 \xA1\xFF"},
      {"ASCII ostaje\t\"isti\"\n"_cp1250, "ASCII ostaje\t\"isti\"\n"},
      {R"(sirov "tekst" s č)"_cp1250, "sirov \"tekst\" s \xE8"},
      {"spojen "
       "tekst č"_cp1250,
       "spojen tekst \xE8"},
      {""_cp1250, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.converted, c.expected);

  // A const char array with its NUL, as the literal is: sizeof, an inner NUL.
  static_assert(sizeof("čć"_cp1250) == 3);
  static_assert(sizeof(""_cp1250) == 1);
  EXPECT_EQ(std::string("a\0č"_cp1250, sizeof("a\0č"_cp1250) - 1), std::string("a\0\xE8", 3));
  // One array per text: the same text gives the same address.
  EXPECT_EQ(static_cast<const void*>("isti tekst č"_cp1250),
            static_cast<const void*>("isti tekst č"_cp1250));
}

}  // namespace
}  // namespace zelmora
