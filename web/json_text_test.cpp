/*
 * Checks both JSON helpers against tables of inputs and exact outputs.
 */
#include "web/json_text.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(JsonTextTest, StringsStandWholeInTheirQuotes) {
  // The input is a std::string because one case contains a zero byte, which would end a C string
  // early.
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      {std::string("\r\n\t\x01\x1f", 5) + std::string(1, '\0'),
       "\"\\u000d\\u000a\\u0009\\u0001\\u001f\\u0000\""},
      {"</script><!-- & more", "\"\\u003c/script\\u003e\\u003c!-- \\u0026 more\""},
      {"\xc4\x8d\xc5\xa1", "\"\xc4\x8d\xc5\xa1\""},  // UTF-8 as it is
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

TEST(JsonTextTest, DecimalsWithoutTrailingZeros) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {0.0004, "0"},
      {1734250000.123, "1734250000.123"},
      {100, "100"},
      {2.25, "2.25"},
      {1e300 * 1e300, "0"},
  };
  // 0.0004 is rounded away at three decimals, 1e300 * 1e300 overflows to infinity, and both give
  // "0".
  for (const auto& c : cases) EXPECT_EQ(DecimalText(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace zelmora
