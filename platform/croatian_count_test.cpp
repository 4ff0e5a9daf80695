/*
 * Runs counts on both sides of each form boundary through CroatianCount, then asks CroatianNounFor
 * directly for one pair, 23 and 13.
 */
#include "platform/croatian_count.h"
#include "platform/cp1250_literal.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(CroatianCount, EachNumberTakesItsForm) {
  const struct {
    int64_t count;
    const char* files;
    const char* errors;
  } cases[] = {
      {0, "0 datoteka", "0 grešaka"_cp1250},       {1, "1 datoteka", "1 greška"_cp1250},
      {2, "2 datoteke", "2 greške"_cp1250},        {4, "4 datoteke", "4 greške"_cp1250},
      {5, "5 datoteka", "5 grešaka"_cp1250},       {11, "11 datoteka", "11 grešaka"_cp1250},
      {12, "12 datoteka", "12 grešaka"_cp1250},    {14, "14 datoteka", "14 grešaka"_cp1250},
      {21, "21 datoteka", "21 greška"_cp1250},     {22, "22 datoteke", "22 greške"_cp1250},
      {25, "25 datoteka", "25 grešaka"_cp1250},    {111, "111 datoteka", "111 grešaka"_cp1250},
      {112, "112 datoteka", "112 grešaka"_cp1250}, {1003, "1003 datoteke", "1003 greške"_cp1250},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CroatianCount(c.count, kFilesNoun), c.files);
    // One and Many read the same in kFilesNoun, so only the errors column tells 21 (One) from 25
    // (Many).
    EXPECT_EQ(CroatianCount(c.count, kErrorsNoun), c.errors);
  }
  // 23 ends in 3 and takes Few; 13 ends in 3 too, but the teen rule sends it to Many.
  EXPECT_STREQ(CroatianNounFor(23, kChangesNoun), "izmjene");
  EXPECT_STREQ(CroatianNounFor(13, kChangesNoun), "izmjena");
}

}  // namespace
}  // namespace zelmora
