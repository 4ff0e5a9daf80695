// A count with its noun in the Croatian form that number takes: the "one"
// form after 1, 21, 31, ... (but not 11), the "few" form after 2-4, 22-24,
// ... (but not 12-14), the "many" form after every other number ("1
// datoteka", "3 datoteke", "11 datoteka", "5 grešaka"). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cp1250_literal.h"

namespace zelmora {

struct TCroatianNoun {
  const char* One;
  const char* Few;
  const char* Many;
};

inline constexpr TCroatianNoun kFilesNoun{"datoteka", "datoteke", "datoteka"};
inline constexpr TCroatianNoun kChangesNoun{"izmjena", "izmjene", "izmjena"};
inline constexpr TCroatianNoun kErrorsNoun{"greška"_cp1250, "greške"_cp1250, "grešaka"_cp1250};

// The noun's form for `count` alone.
const char* CroatianNounFor(int64_t count, const TCroatianNoun& noun);
// `count` in decimal, a blank and the noun's form.
std::string CroatianCount(int64_t count, const TCroatianNoun& noun);

}  // namespace zelmora
