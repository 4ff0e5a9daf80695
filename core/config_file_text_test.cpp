// The values a configuration file can hold, and the bytes a save writes for
// a text: what reads back as saved under the encoding rule.
#include "core/config_file_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"

namespace zelmora {
namespace {

TEST(ConfigFileTextTest, ValuesTheFileCannotHoldAreRefused) {
  struct Case {
    std::string value;
    bool held;
  };
  const Case cases[] = {
      {"", true},
      {"poslužitelj.čćžšđ ČĆŽŠĐ € /srv/a&b;&amp;"_cp1250, true},
      {"&#;", true},       // no digits: text, not a reference
      {"&#12", true},      // no ';': text
      {"&#x;", true},      // no hex digits
      {"x&#269;", false},  // what a browser sends for a letter the page lacks
      {"x&#x10D;", false},
      {"x&#X10d;y", false},
      {"a\tb", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"a\x81", false},  // the five bytes Windows-1250 leaves unassigned
      {"a\x83", false},
      {"a\x88", false},
      {"a\x90", false},
      {"a\x98", false},
      {"a\x7F\xFF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.held) {
      EXPECT_NO_THROW(CheckConfigFileValue(c.value));
    } else {
      EXPECT_THROW(CheckConfigFileValue(c.value), Exception);
    }
  }
}

// Every text a save may write decodes to itself.
TEST(ConfigFileTextTest, EveryEncodedTextDecodesToItself) {
  std::string every_letter = "<xml>";
  for (int c = 32; c < 256; ++c) {
    if (c != 0x81 && c != 0x83 && c != 0x88 && c != 0x90 && c != 0x98) {
      every_letter += static_cast<char>(c);
    }
  }
  for (const std::string& text :
       {std::string("<xml>xÄŤ</xml>"_cp1250), std::string("<xml>ČŠ</xml>"_cp1250),
        std::string("<xml>\xC8\x8A</xml>"), every_letter, std::string("<xml>plain</xml>")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DecodeConfigFile(EncodeConfigFile(text)).Text, text);
  }
  EXPECT_EQ(EncodeConfigFile("<xml>ČŠ</xml>"_cp1250), "<xml>ČŠ</xml>"_cp1250);
  EXPECT_EQ(EncodeConfigFile("<xml>xÄŤ</xml>"_cp1250), "\xEF\xBB\xBF<xml>x\xC3\x84\xC5\xA4</xml>");
}

}  // namespace
}  // namespace zelmora
