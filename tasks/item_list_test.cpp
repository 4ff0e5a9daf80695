#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tasks/file_commands.h"

namespace zelmora {
namespace {

using Items = std::vector<std::string>;

TEST(ItemList, SplitsByTheDelimitedTextRules) {
  struct Case {
    std::string text;
    Items items;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"\\a.txt", {"\\a.txt"}},
      {"\\a.txt,\"2008-03-15 9-05-08\"", {"\\a.txt", "2008-03-15 9-05-08"}},
      {"  \\a.txt ,  \"x\"  ", {"\\a.txt", "x"}},
      {"\\my file.txt", {"\\my", "file.txt"}},  // a blank separates too
      {"\"\\my file.txt\",\"t\"", {"\\my file.txt", "t"}},
      {"\"a\"\"b\"", {"a\"b"}},  // a doubled quote stands for one
      {"\"a\"b,c", {"a", "b", "c"}},
      {"a,", {"a", ""}},  // a comma that ends the text adds an empty item
      {"a, ", {"a"}},     // ... but not when blanks follow it
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {"a,b,c,d", {"a", "b", "c", "d"}},
      {"\"nezatvoren, navod", {"nezatvoren, navod"}},
      {"\"\"", {""}},
      {"\ta\r\nb", {"a", "b"}},
      {std::string("a\0b", 3), {"a"}},  // the text ends at a NUL byte
      {"\"\xE8\xE6\"", {"\xE8\xE6"}},   // Windows-1250 letters pass unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(SplitItems(c.text), c.items) << c.text;
}

}  // namespace
}  // namespace zelmora
