/*
 * Checks the text conversions against tables that pair each text with an expected optional, so
 * that a refused text (nullopt) is told apart from a text that converts to 0. The 32-bit and
 * 64-bit forms have a table each, and the form with a default is checked once for each outcome.
 * The tests share no state and may run in any order.
 */
#include "platform/integer_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace zelmora {
namespace {

struct Case {
  // Ends at the first NUL, so a row cannot hold a text with a NUL inside it.
  const char* text;
  std::optional<int32_t> expected;
};

TEST(IntegerText, FollowsTheRuleExactly) {
  // Negated hexadecimal rows wrap modulo 2^32: 0x80000000 negated is 0x80000000 again, hence
  // INT32_MIN for both signs.
  const Case cases[] = {
      {"0", 0},
      {"1974", 1974},
      {"  42", 42},
      {"+7", 7},
      {"-15", -15},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},   // overflow
      {"-2147483649", std::nullopt},  // overflow
      {"99999999999999999999", std::nullopt},
      {"$7B6", 1974},
      {"$7b6", 1974},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X1f", 31},
      {"-0x1", -1},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$123456789", std::nullopt},  // nine hex digits
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"12 ", std::nullopt},  // trailing blank
      {"1 2", std::nullopt},  // embedded blank
      {"- 1", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"\t5", std::nullopt},  // only blanks lead
      {"0xG", std::nullopt},
      {"007", 7},
      {"00000000002147483647", 2147483647},  // leading zeros do not overflow
      {"+$10", 16},
      {"-$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},              // the pattern negated in 32 bits
      {"0x123456789", std::nullopt},  // nine hex digits after 0x
      {"$000000001", std::nullopt},   // leading zeros count as digits
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"0x-1", std::nullopt},
      {"x", std::nullopt},
      {"+", std::nullopt},
  };
  for (const Case& c : cases) {
    // EXPECT, not ASSERT, so one failing row does not hide those after it; the quotes make blanks
    // visible in the message.
    EXPECT_EQ(TryStrToInt(c.text), c.expected) << "text: '" << c.text << "'";
  }
}

TEST(IntegerText, SixtyFourBitFormWidensOnlyTheDecimalRange) {
  // "$100000000" would fit 64 bits as 4294967296, yet is refused for its nine digits.
  const struct {
    const char* text;
    std::optional<int64_t> expected;
  } cases[] = {
      {"2147483648", 2147483648LL},
      {" +9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"00009223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},  // wraps a 64-bit unsigned
      {"$FFFFFFFF", -1},                       // still a 32-bit pattern
      {"$100000000", std::nullopt},
      {"12 ", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryStrToInt64(c.text), c.expected) << "text: '" << c.text << "'";
  }
}

TEST(IntegerText, DefaultStandsInForText) {
  EXPECT_EQ(StrToIntDef("abc", 1974), 1974);
  // The default differs from the number in the text, so returning it by mistake would show.
  EXPECT_EQ(StrToIntDef("2000", 1974), 2000);
}

}  // namespace
}  // namespace zelmora
