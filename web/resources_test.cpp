// The embedded resources: looked up by name ignoring case, byte-identical to
// the files in web/resources/, and the templates carry what the pages need.
#include "web/resources.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

// Reads from the source tree whose path was compiled in, so that tree must be present when the
// tests run.
std::string SourceFile(const std::string& name) {
  return testing::ReadFileBytes(std::string(ZELMORA_SOURCE_DIR) + "/web/resources/" + name);
}

TEST(ResourcesTest, EmbeddedBytesEqualTheFiles) {
  struct Case {
    const char* name;
    TResourceType type;
    const char* file;
  } cases[] = {
      {"index", TResourceType::Text, "index.html"},
      {"postavke", TResourceType::Text, "postavke.html"},
      {"eventlog", TResourceType::Text, "eventlog.html"},
      {"propalaakcija", TResourceType::Text, "propalaakcija.html"},
      {"style_css", TResourceType::RCData, "style.css"},
      {"zelmoraproject_jpg", TResourceType::RCData, "zelmoraproject.jpg"},
      {"zelmoraproject_footer_jpg", TResourceType::RCData, "zelmoraproject_footer.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Strings compare by length and bytes, so pictures containing zero bytes are compared whole.
    EXPECT_EQ(GetResourceText(c.name, c.type), SourceFile(c.file));
  }
}

TEST(ResourcesTest, NamesIgnoreCaseAndTypesMatter) {
  EXPECT_EQ(GetResourceText("PostAvke"), GetResourceText("postavke"));
  EXPECT_EQ(GetResourceBytes("STYLE_CSS", TResourceType::RCData).substr(0, 3), "P {");
  try {
    // The name exists, but only as RCData; asked for as Text it must count as missing.
    GetResourceText("style_css", TResourceType::Text);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Resource style_css not found");
  }
  EXPECT_THROW(GetResourceText("nema"), Exception);
}

TEST(ResourcesTest, PicturesAreJpegsOfTheRightSize) {
  // Width and height from the JPEG's start-of-frame segment.
  auto size_of = [](std::string_view jpeg) {
    // Plain char may be signed, which would make 0xFF negative and spoil both the comparisons and
    // the lengths.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    // A JPEG starts with the marker FF D8, which has no length field; the segments follow from
    // offset 2.
    EXPECT_EQ(byte(0), 0xFF);
    EXPECT_EQ(byte(1), 0xD8);
    // The bound leaves room for the furthest byte read below, i + 8.
    for (size_t i = 2; i + 9 < jpeg.size();) {
      unsigned marker = byte(i + 1);
      size_t length = byte(i + 2) * 256u + byte(i + 3);
      // C0 to C2 are the baseline, extended and progressive frames. After the two length bytes
      // comes one precision byte, then the height at i + 5 and the width at i + 7, high byte
      // first: 1 and 44 give 1 * 256 + 44 = 300.
      if (marker >= 0xC0 && marker <= 0xC2) {
        return std::to_string(byte(i + 7) * 256 + byte(i + 8)) + "x" +
               std::to_string(byte(i + 5) * 256 + byte(i + 6));
      }
      // The length counts its own two bytes but not the two of the marker: a segment at 2 with
      // length 16 is followed by one at 2 + 2 + 16 = 20.
      i += 2 + length;
    }
    // Without a frame segment the comparison fails with "none" as the size found.
    return std::string("none");
  };
  EXPECT_EQ(size_of(GetResourceBytes("zelmoraproject_jpg", TResourceType::RCData)), "300x80");
  EXPECT_EQ(size_of(GetResourceBytes("zelmoraproject_footer_jpg", TResourceType::RCData)),
            "293x30");
}

TEST(ResourcesTest, TemplatesAreWindows1250WithCrLf) {
  for (const char* name : {"index", "postavke", "eventlog", "propalaakcija"}) {
    SCOPED_TRACE(name);
    std::string text = GetResourceText(name);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        // The test for i > 0 keeps a line feed at the very start from reading before the text.
        // ASSERT stops at the first bare one instead of reporting each.
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
      }
    }
    EXPECT_NE(text.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">"),
              std::string::npos);
    // The page must name the encoding its bytes are in, or a browser could show letters such as ž
    // wrongly.
    EXPECT_NE(text.find("content=\"text/html; charset=windows-1250\""), std::string::npos);
    EXPECT_NE(text.find("<title>Zelmora Client</title>"), std::string::npos);
    EXPECT_NE(text.find("href=\"style.css\""), std::string::npos);
    EXPECT_NE(text.find("<body lang=\"hr-HR\" dir=\"ltr\" bgcolor=\"#ffffff\">"),
              std::string::npos);
    EXPECT_NE(text.find("src=\"zelmoraproject.jpg\" width=\"300\" height=\"80\""),
              std::string::npos);
    // The sizes here and above are those PicturesAreJpegsOfTheRightSize reads from the pictures,
    // so a picture of another size needs the template and both tests changed.
    EXPECT_NE(text.find("src=\"zelmoraproject_footer.jpg\" width=\"293\" height=\"30\""),
              std::string::npos);
  }
  // "Traži" with ž as the Windows-1250 byte 0x9E.
  EXPECT_NE(GetResourceText("eventlog").find("value=\"Tra\x9Ei\""), std::string::npos);
  // The markers on lines of their own.
  EXPECT_NE(GetResourceText("eventlog").find("\r\n<!--{%EVENTLOG%}-->\r\n"), std::string::npos);
  EXPECT_NE(GetResourceText("eventlog").find("\r\n<!--{%/EVENTLOG%}-->\r\n"), std::string::npos);
}

TEST(ResourcesTest, FormsAndLinksOfThePages) {
  struct Case {
    const char* resource;
    const char* fragment;
  } cases[] = {
      {"index", "<a href=\"postavke.html\">Postavke</a>"},
      {"index", "<a href=\"eventlog.html\">Sve poruke</a>"},
      {"index", "<form method=\"POST\" action=\"index.html\">"},
      {"index", "name=\"akcija\" value=\"Sinhroniziraj\" class=\"white\""},
      {"index", "<span class=\"white\">{%POLLINTERVAL%}</span> min."},
      {"postavke", "<form method=\"POST\" action=\"postavke.html\">"},
      {"postavke", "name=\"server\" value=\"{%SERVER%}\""},
      {"postavke", "name=\"port\" value=\"{%PORT%}\""},
      {"postavke", "name=\"pollinterval\" value=\"{%POLLINTERVAL%}\""},
      {"postavke", "name=\"rootpath\" value=\"{%ROOTPATH%}\""},
      {"postavke", "name=\"akcija\" value=\"Postavi\" class=\"white\""},
      {"postavke", "<a href=\"index.html\">Natrag</a>"},
      {"eventlog", "<a href=\"eventlog.html?page=1&filter={%FILTER%}\">&lt&lt</a>"},
      {"eventlog", "<a href=\"eventlog.html?page={%EVENTPREVPAGE%}&filter={%FILTER%}\">&lt</a>"},
      {"eventlog", "<a href=\"eventlog.html?page={%EVENTNEXTPAGE%}&filter={%FILTER%}\">&gt</a>"},
      {"eventlog", "<input type=\"text\" name=\"filter\" value=\"{%FILTER%}\""},
      {"propalaakcija", "Akcija {%ACTION%} <strong>nije</strong> pokrenuta:"},
      {"propalaakcija", "Poruka: {%MESSAGE%}"},
      {"propalaakcija", "<a href=\"index.html\" class=\"text2\">Glavna strana</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    // The search is byte for byte, so even a changed attribute order or blank fails. Markers such
    // as {%PORT%} are still there because GetResourceText returns the template before FillTemplate
    // has worked on it.
    EXPECT_NE(GetResourceText(c.resource).find(c.fragment), std::string::npos);
  }
  // The event log form has neither method nor target.
  EXPECT_NE(GetResourceText("eventlog").find("<form>"), std::string::npos);
}

}  // namespace
}  // namespace zelmora
