/*
 * Exercises the content check on texts built in memory: the line and column of a byte, the cap on
 * listed problems, nesting, and messages kept to one line. The texts hold no project, so
 * CheckProjectRoot never looks at a folder. Whole messages are compared, so a change of wording or
 * of column counting fails here.
 */
#include "core/config_content_check.h"
#include "platform/cp1250_literal.h"

#include <gtest/gtest.h>

#include <string>

namespace zelmora {
namespace {

TEST(ConfigContentCheck, PlacesCountLinesByEveryLineEndAndColumnsByLetters) {
  struct Case {
    std::string text;
    size_t offset;
    bool utf8;
    const char* place;
  };
  const Case cases[] = {
      {"<xml>", 0, false, "redak 1, stupac 1"},
      {"a\r\nb\nc\rd", 7, false, "redak 4, stupac 1"},
      {"a\r\n\r\nbc", 6, false, "redak 3, stupac 2"},
      {"\xC4\x8D\xC4\x8Dx", 4, true, "redak 1, stupac 3"},
      {"\xE8\xE8x", 2, false, "redak 1, stupac 3"},
      {"ab", 99, false, "redak 1, stupac 3"},  // past the end: the end
  };
  for (const Case& c : cases) EXPECT_EQ(TextPlace(c.text, c.offset, c.utf8), c.place) << c.text;
}

TEST(ConfigContentCheck, ListsABoundedNumberOfProblemsAndCountsTheRest) {
  // The server address is given so that its absence adds no problem to the count.
  std::string text = "<xml>\r\n<serversettings><serveradress>h</serveradress></serversettings>";
  const size_t unknown = kMaxConfigProblems + 5;
  for (size_t i = 0; i < unknown; ++i) text += "\r\n<x/>";
  text += "\r\n</xml>";
  const TzeConfigProblems found = ConfigContentProblems(text);
  EXPECT_EQ(found.Count, unknown);
  const std::vector<std::string>& problems = found.Listed;
  ASSERT_EQ(problems.size(), kMaxConfigProblems + 1);
  EXPECT_EQ(problems.front(), "Nepoznat element 'x' (redak 3, stupac 1)");
  EXPECT_EQ(problems.back(), "Još 5 grešaka u konfiguracijskoj datoteci"_cp1250);
}

TEST(ConfigContentCheck, ElementsInsideValuesAndDeepNestingAreUnknownNotFollowed) {
  std::string deep;
  // Each <d> opens inside the one before, so only the first is a child of the outermost element
  // and is reported.
  for (int i = 0; i < 100000; ++i) deep += "<d>";
  const std::vector<std::string> problems =
      ConfigContentProblems(
          "<xml><serversettings><serveradress>h<sub/></serveradress></serversettings>" + deep)
          .Listed;
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "Nepoznat element 'sub' (redak 1, stupac 37)");
  EXPECT_EQ(problems[1], "Nepoznat element 'd' (redak 1, stupac 75)");
}

TEST(ConfigContentCheck, EachProblemIsOneLineWhateverTheFileHolds) {
  const std::vector<std::string> problems =
      ConfigContentProblems(
          "<xml>\r\n<serversettings><serveradress>h</serveradress>"
          "<defaultport>1\r\n2</defaultport></serversettings>\r\n<a\nb/>\r\n</xml>")
          .Listed;
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "Port '1 2' nije cijeli broj (redak 2, stupac 47)");
  EXPECT_EQ(problems[1], "Nepoznat element 'a?b' (redak 4, stupac 1)");
}

}  // namespace
}  // namespace zelmora
