/*
 * Converts text between Windows-1250 and UTF-8 and compares or changes case in Windows-1250
 * without regard to the process locale. Two sets of tables, each built at first use and only read
 * afterwards, carry the work: one for case and letters, one for code points in both directions.
 * Both conversions from UTF-8 share one loop and differ only in whether a character without a
 * Windows-1250 form stops it or becomes a question mark.
 */
#include "platform/cp1250.h"

#include "platform/cp1250_literal.h"
#include "platform/utf8_decode.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace zelmora {

namespace {

// Upper/lower partners of Windows-1250 beyond ASCII.
constexpr std::pair<unsigned char, unsigned char> kExtraCasePairs[] = {
    {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F},
    {0xA3, 0xB3}, {0xA5, 0xB9}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xBC, 0xBE},
};

struct CaseTables {
  std::array<unsigned char, 256> upper{}, lower{};
  std::array<bool, 256> alpha{};
  CaseTables() {
    // Every byte starts as its own partner, so digits, signs and unpaired letters pass through
    // case changes unaltered.
    for (int c = 0; c < 256; ++c) upper[c] = lower[c] = static_cast<unsigned char>(c);
    auto pair = [this](int u, int l) {
      lower[u] = static_cast<unsigned char>(l);
      upper[l] = static_cast<unsigned char>(u);
      alpha[u] = alpha[l] = true;
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    for (auto [u, l] : kExtraCasePairs) pair(u, l);
    // Here the lower-case letter lies 0x20 above its capital, as 0xC8 and 0xE8. 0xD7 is the
    // multiplication sign and 0xF7 the division sign, so they must not be paired.
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7) pair(c, c + 0x20);
    alpha[0xDF] = true;  // sharp s has no upper-case partner
    alpha[0xB5] = true;  // micro sign
  }
};

const CaseTables& Tables() {
  static const CaseTables tables;
  return tables;
}

// Unicode code point of every Windows-1250 byte, and the way back.
struct CodePageTables {
  std::array<char32_t, 256> to_unicode{};
  std::unordered_map<char32_t, unsigned char> from_unicode;
  CodePageTables() {
    for (int b = 0; b < 256; ++b) {
      to_unicode[b] = b < 0x80 ? static_cast<char32_t>(b) : kCp1250HighCodePoints[b - 0x80];
      // emplace keeps the first entry, so if two bytes shared a code point the lower byte would
      // win.
      from_unicode.emplace(to_unicode[b], static_cast<unsigned char>(b));
    }
  }
};

const CodePageTables& CodePage() {
  static const CodePageTables tables;
  return tables;
}

// Example: U+010D is below 0x800, so it gives 0xC0 | 4 = 0xC4 and then 0x80 | 0x0D = 0x8D.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Converts UTF-8 to Windows-1250; `lossy` puts '?' for what has no form.
bool ConvertFromUtf8(std::string_view text, bool lossy, std::string& out) {
  const auto& from = CodePage().from_unicode;
  out.clear();
  // Enough for the whole result: each step writes one byte and consumes at least one.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t len = DecodeUtf8(text, i, cp);
    auto it = len ? from.find(cp) : from.end();
    if (it == from.end()) {
      // `out` then holds the part converted so far, which the strict caller drops.
      if (!lossy) return false;
      out += '?';
      // A well-formed character is skipped whole and leaves one question mark; a malformed byte is
      // skipped alone, so 0xFF 0xFF leaves two.
      i += len ? len : 1;
      continue;
    }
    out += static_cast<char>(it->second);
    i += len;
  }
  return true;
}

}  // namespace

unsigned char Cp1250ToUpper(unsigned char c) { return Tables().upper[c]; }
unsigned char Cp1250ToLower(unsigned char c) { return Tables().lower[c]; }
bool Cp1250IsAlpha(unsigned char c) { return Tables().alpha[c]; }

bool Cp1250IsControl(unsigned char c) {
  // Tested on the code point, since bytes 0x80 to 0x9F are mostly printable here: 0x8A is U+0160,
  // no control.
  const char32_t cp = CodePage().to_unicode[c];
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

bool SameText(std::string_view a, std::string_view b) {
  // Case partners are single bytes, so texts of different length cannot match.
  if (a.size() != b.size()) return false;
  const auto& lower = Tables().lower;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower[static_cast<unsigned char>(a[i])] != lower[static_cast<unsigned char>(b[i])])
      return false;
  }
  return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  // The length test keeps substr from yielding a shorter piece; an empty prefix matches any text.
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string Cp1250UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Cp1250ToUpper(static_cast<unsigned char>(c)));
  return out;
}

std::string Cp1250ToUtf8(std::string_view text) {
  const auto& to = CodePage().to_unicode;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else
      AppendUtf8(out, to[b]);
  }
  return out;
}

std::optional<std::string> Utf8ToCp1250(std::string_view text) {
  std::string out;
  if (!ConvertFromUtf8(text, false, out)) return std::nullopt;
  return out;
}

std::string Utf8ToCp1250Lossy(std::string_view text) {
  std::string out;
  ConvertFromUtf8(text, true, out);
  return out;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = DecodeUtf8(text, i, cp);
    // Stopping at length 0 also keeps the loop from standing still; empty text counts as valid.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace zelmora
