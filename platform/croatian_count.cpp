/*
 * Picks the noun form from the last two digits of the count.
 */
#include "platform/croatian_count.h"

namespace zelmora {

const char* CroatianNounFor(int64_t count, const TCroatianNoun& noun) {
  // Taking the remainder before negating keeps INT64_MIN from overflowing; -111 gives 11, a teen.
  const int64_t magnitude = count < 0 ? -(count % 100) : count % 100;
  const int64_t last = magnitude % 10;
  const bool teen = magnitude >= 11 && magnitude <= 14;
  if (last == 1 && !teen) return noun.One;
  if (last >= 2 && last <= 4 && !teen) return noun.Few;
  return noun.Many;
}

std::string CroatianCount(int64_t count, const TCroatianNoun& noun) {
  return std::to_string(count) + " " + CroatianNounFor(count, noun);
}

}  // namespace zelmora
