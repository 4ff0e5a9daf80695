// Pieces of JSON text: a string value with its quotes, escaped so that any
// text stands in it whole, and numbers as JSON writes them. Plain functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmora {

// `"..."` of UTF-8 text: '"', '\' and every control character escaped (the
// latter as \u00XX), and '<', '>', '&' too, so that the text cannot close a
// script element it might be put in. Bytes that are no UTF-8 are the caller's
// to avoid.
std::string JsonString(std::string_view utf8);

// A number with at most three decimals, without a trailing dot or zeros
// ("1734250000.123", "0"); for seconds and similar values.
std::string DecimalText(double value);

}  // namespace zelmora
