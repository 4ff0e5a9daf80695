// The integer text rule used wherever text becomes an integer with a default
// (configuration values, web form values, page numbers, count lines):
// optional leading blanks, an optional sign, then decimal digits that fit a
// signed 32-bit integer, or at most eight hexadecimal digits after "$", "x",
// "X" or "0x" taken as a 32-bit pattern; nothing may follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelmora {

std::optional<int32_t> TryStrToInt(std::string_view text);
// The same rule with decimal values up to the signed 64-bit range (counts of
// bytes); the hexadecimal forms stay 32-bit patterns.
std::optional<int64_t> TryStrToInt64(std::string_view text);
// Value of one hexadecimal digit (either letter case), or -1.
int HexDigitValue(char c);
int32_t StrToIntDef(std::string_view text, int32_t fallback);

}  // namespace zelmora
