/*
 * Checks the text steps of page building on Windows-1250 bytes: caseless placeholder replacement,
 * trimming and HTML escaping.
 */
#include "web/page_text.h"

#include <gtest/gtest.h>

#include "platform/trim_blanks.h"
#include "web/html_escape.h"

namespace zelmora {
namespace {

// A value equal to its own placeholder must come out once, and a placeholder cut off by the end of
// the text stays.
TEST(PageTextTest, ReplaceAllTextIgnoresCaseAndDoesNotRescanValues) {
  struct Case {
    const char* text;
    const char* placeholder;
    const char* value;
    const char* expected;
  } cases[] = {
      {"a{%PORT%}b{%port%}c", "{%PORT%}", "1", "a1b1c"},
      {"{%Port%}", "{%PORT%}", "{%PORT%}", "{%PORT%}"},
      {"x{%POR", "{%PORT%}", "1", "x{%POR"},
      {"\x8A\x9A", "\x9A\x8A", "ok", "ok"},  // Š/š pair
      {"", "{%A%}", "1", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ReplaceAllText(text, c.placeholder, c.value);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(PageTextTest, TrimAndEscape) {
  // The control character 0x01 is trimmed like a blank.
  EXPECT_EQ(TrimBlanks(" \t\x01 Sinhroniziraj \r\n"), "Sinhroniziraj");
  EXPECT_EQ(TrimBlanks("   "), "");
  // The ampersand of an existing entity is escaped again.
  EXPECT_EQ(HtmlEscape("<a href=\"x\">&amp;'\x9A</a>"),
            "&lt;a href=&quot;x&quot;&gt;&amp;amp;'\x9A&lt;/a&gt;");
}

}  // namespace
}  // namespace zelmora
