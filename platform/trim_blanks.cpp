/*
 * Narrows the caller's view from both ends without copying its bytes.
 */
#include "platform/trim_blanks.h"

namespace zelmora {

namespace {

// Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed, and pass for
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace zelmora
