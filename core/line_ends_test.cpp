#include "core/line_ends.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(LineEndsTest, EveryLineEndsWithCrLf) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\r\n", "a\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\r\nb", "a\r\n\r\nb\r\n"},  // an empty line between
      {"a\n\rb", "a\r\n\r\nb\r\n"},    // LF CR is two line ends
      {"\r\n", "\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"\xE8\r\n\x8A", "\xE8\r\n\x8A\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithCrLfLineEnds(c.in), c.out) << "input: " << c.in;
}

}  // namespace
}  // namespace zelmora
