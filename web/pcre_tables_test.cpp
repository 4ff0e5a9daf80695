// The Windows-1250 character tables: identical to PCRE2's own C-locale tables
// for ASCII, and the letters of the code page classed with their case pairs.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "web/pcre_tables.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <clocale>
#include <cstdlib>

namespace zelmora {
namespace {

TEST(PcreTablesTest, AsciiPartEqualsPcreMaketablesInTheCLocale) {
  std::setlocale(LC_CTYPE, "C");
  const uint8_t* reference = pcre2_maketables(nullptr);
  const unsigned char* ours = Cp1250PcreTables();
  for (int c = 0; c < 128; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(ours[c], reference[c]);              // lower case
    EXPECT_EQ(ours[256 + c], reference[256 + c]);  // flipped case
    EXPECT_EQ(ours[832 + c], reference[832 + c]);  // character types
  }
  for (int map = 0; map < 10; ++map) {
    for (int byte = 0; byte < 16; ++byte) {  // the first 128 bits of each bitmap
      EXPECT_EQ(ours[512 + map * 32 + byte], reference[512 + map * 32 + byte])
          << "bitmap " << map << " byte " << byte;
    }
  }
  pcre2_maketables_free(nullptr, reference);
}

TEST(PcreTablesTest, CroatianLettersAreCasePairedLetters) {
  const unsigned char* t = Cp1250PcreTables();
  struct Pair {
    unsigned char upper, lower;
  } pairs[] = {{0x8A, 0x9A}, {0xC8, 0xE8}, {0xC6, 0xE6}, {0xD0, 0xF0}, {0x8E, 0x9E}};
  for (auto [u, l] : pairs) {
    SCOPED_TRACE(static_cast<int>(u));
    EXPECT_EQ(t[u], l);  // lcc
    EXPECT_EQ(t[l], l);
    EXPECT_EQ(t[256 + u], l);  // fcc
    EXPECT_EQ(t[256 + l], u);
    EXPECT_EQ(t[832 + u], 2 | 16);                       // letter, word
    EXPECT_EQ(t[832 + l], 2 | 4 | 16);                   // letter, lower case, word
    EXPECT_TRUE(t[512 + 96 + u / 8] & (1 << (u & 7)));   // upper bitmap
    EXPECT_TRUE(t[512 + 128 + l / 8] & (1 << (l & 7)));  // lower bitmap
  }
  EXPECT_EQ(t[832 + 0xD7], 0);           // multiplication sign: no letter
  EXPECT_EQ(t[832 + 0xDF], 2 | 4 | 16);  // sharp s: lower case without a partner
}

}  // namespace
}  // namespace zelmora
