#include "platform/croatian_count.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(CroatianCount, EachNumberTakesItsForm) {
  const struct {
    int64_t count;
    const char* files;
    const char* errors;
  } cases[] = {
      {0, "0 datoteka", "0 grešaka"},       {1, "1 datoteka", "1 greška"},
      {2, "2 datoteke", "2 greške"},        {4, "4 datoteke", "4 greške"},
      {5, "5 datoteka", "5 grešaka"},       {11, "11 datoteka", "11 grešaka"},
      {12, "12 datoteka", "12 grešaka"},    {14, "14 datoteka", "14 grešaka"},
      {21, "21 datoteka", "21 greška"},     {22, "22 datoteke", "22 greške"},
      {25, "25 datoteka", "25 grešaka"},    {111, "111 datoteka", "111 grešaka"},
      {112, "112 datoteka", "112 grešaka"}, {1003, "1003 datoteke", "1003 greške"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CroatianCount(c.count, kFilesNoun), c.files);
    EXPECT_EQ(CroatianCount(c.count, kErrorsNoun), c.errors);
  }
  EXPECT_STREQ(CroatianNounFor(23, kChangesNoun), "izmjene");
  EXPECT_STREQ(CroatianNounFor(13, kChangesNoun), "izmjena");
}

}  // namespace
}  // namespace zelmora
