#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelmora {
namespace {

// Keeps the open elements' names and counts the text handed to it.
struct CountingBuilder {
  std::vector<std::string> open;
  size_t text_bytes = 0;
  bool wants_text = true;

  bool HasCurrent() const { return !open.empty(); }
  std::string_view CurrentName() const { return open.back(); }
  void Open(std::string_view name) { open.emplace_back(name); }
  void Empty(std::string_view) {}
  void Close() { open.pop_back(); }
  bool WantsText() const { return wants_text; }
  void Text(std::string_view raw) { text_bytes += raw.size(); }
};

// A bounded reader holds no more than its bounds allow even of a text run
// or a tag that never ends: it fails as soon as what it holds is past them,
// not when the next bracket comes (which a sender need never send).
TEST(XmlReaderBounds, ARunThatNeverEndsFailsOnceItIsPastTheBound) {
  const std::string text64k(64 * 1024, 't');
  const std::string name256(256, 'n');
  struct Case {
    const char* what;
    std::string text;
    bool wants_text;
    const char* error;  // nullptr: no error
  } cases[] = {
      {"text of 64 KiB", "<r>" + text64k, true, nullptr},
      {"text of 64 KiB + 1", "<r>" + text64k + "t", true, "Tekst taga r dulji od 65536 bajtova"},
      {"text nobody wants", "<r>" + text64k + text64k, false, nullptr},
      {"tag of a name of 256 and a slash", "<r><" + name256 + "/", true, nullptr},
      {"tag of 258", "<r><" + name256 + "nn", true, "Ime taga dulje od 256 bajtova"},
      // 257 bytes of tag text may be a name and its slash; as a start tag
      // it is refused, whether or not an end tag would follow.
      {"start tag of 257", "<r><" + name256 + "n>", true, "Ime taga dulje od 256 bajtova"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingBuilder builder;
    builder.wants_text = c.wants_text;
    TXMLReader<CountingBuilder> reader(builder, kOutsideXMLBounds);
    try {
      for (size_t at = 0; at < c.text.size(); at += 1000) reader.Feed(c.text.substr(at, 1000));
      if (c.error) ADD_FAILURE() << "no error, expected: " << c.error;
    } catch (const EXMLParseError& e) {
      ASSERT_NE(c.error, nullptr) << e.Message();
      EXPECT_EQ(e.Message(), c.error);
    }
    // The run was never handed on: no bracket ended it.
    EXPECT_EQ(builder.text_bytes, 0u);
  }
}

}  // namespace
}  // namespace zelmora
