/*
 * Classifies all 256 byte values by Windows-1250 rules and packs the answers into the one array
 * PCRE2 reads: two case maps, ten class bitmaps, then a type byte per character. BuildTables fills
 * every section from the same predicates, so a bitmap and a type bit for one class cannot
 * disagree. Cp1250PcreTables builds the array on the first call and returns the same pointer from
 * then on.
 */
#include "web/pcre_tables.h"

#include <array>

#include "platform/cp1250.h"

namespace zelmora {

namespace {

// Offsets and bits of the table set, as pcre2_internal.h defines them.
constexpr size_t kLowerCaseOffset = 0;
constexpr size_t kFlipCaseOffset = 256;
constexpr size_t kClassBitsOffset = 512;
// Ten bitmaps of 32 bytes start at 512, so the types begin at 512 + 320 = 832 and end at 1088, the
// table length.
constexpr size_t kCharTypesOffset = 832;
enum ClassBitmap : size_t {
  kSpace = 0,
  kXDigit = 32,
  kDigit = 64,
  kUpper = 96,
  kLower = 128,
  kWord = 160,
  kGraph = 192,
  kPrint = 224,
  kPunct = 256,
  kCntrl = 288,
};
enum CharType : unsigned char {
  kTypeSpace = 1,
  kTypeLetter = 2,
  kTypeLowerLetter = 4,
  kTypeDigit = 8,
  kTypeWord = 16,
};

bool IsUpper(unsigned char c) { return Cp1250IsAlpha(c) && Cp1250ToLower(c) != c; }
// Letters without an upper-case partner (sharp s, micro sign) count as lower.
bool IsLower(unsigned char c) { return Cp1250IsAlpha(c) && !IsUpper(c); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool IsXDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The five bytes the code page leaves unassigned are neither printable nor
// controls.
bool IsUnassigned(unsigned char c) {
  return c == 0x81 || c == 0x83 || c == 0x88 || c == 0x90 || c == 0x98;
}
// Bytes 0x80 to 0x9F are no controls here: the code page puts printable characters there.
bool IsCntrl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsPrint(unsigned char c) { return !IsCntrl(c) && !IsUnassigned(c); }
bool IsGraph(unsigned char c) { return IsPrint(c) && c != ' ' && c != 0xA0; }
bool IsAlnum(unsigned char c) { return Cp1250IsAlpha(c) || IsDigit(c); }
bool IsPunct(unsigned char c) { return IsGraph(c) && !IsAlnum(c); }

std::array<unsigned char, kPcreTablesLength> BuildTables() {
  std::array<unsigned char, kPcreTablesLength> t{};
  for (int i = 0; i < 256; ++i) {
    auto c = static_cast<unsigned char>(i);
    t[kLowerCaseOffset + i] = Cp1250ToLower(c);
    t[kFlipCaseOffset + i] = IsUpper(c) ? Cp1250ToLower(c) : Cp1250ToUpper(c);
    auto set = [&](size_t bitmap, bool on) {
      // For 'A' (65) the upper bitmap gets bit 1 of byte 8, at 512 + 96 + 8 = 616.
      if (on) t[kClassBitsOffset + bitmap + i / 8] |= static_cast<unsigned char>(1u << (i & 7));
    };
    set(kDigit, IsDigit(c));
    set(kUpper, IsUpper(c));
    set(kLower, IsLower(c));
    set(kWord, IsAlnum(c) || c == '_');
    set(kSpace, IsSpace(c));
    set(kXDigit, IsXDigit(c));
    set(kGraph, IsGraph(c));
    set(kPrint, IsPrint(c));
    set(kPunct, IsPunct(c));
    set(kCntrl, IsCntrl(c));
    unsigned char type = 0;
    if (IsSpace(c)) type |= kTypeSpace;
    if (Cp1250IsAlpha(c)) type |= kTypeLetter;
    if (IsLower(c)) type |= kTypeLowerLetter;
    if (IsDigit(c)) type |= kTypeDigit;
    if (IsAlnum(c) || c == '_') type |= kTypeWord;
    t[kCharTypesOffset + i] = type;
  }
  return t;
}

}  // namespace

const unsigned char* Cp1250PcreTables() {
  // Initialised once even when several threads make the first call together.
  static const std::array<unsigned char, kPcreTablesLength> tables = BuildTables();
  return tables.data();
}

}  // namespace zelmora
