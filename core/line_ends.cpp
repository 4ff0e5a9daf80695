/*
 * Rewrites the text in one pass, copying the bytes between line ends unchanged.
 */
#include "core/line_ends.h"

namespace zelmora {

std::string WithCrLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      out.append("\r\n");
      break;
    }
    out.append(text.substr(i, end - i));
    out.append("\r\n");
    i = end + 1;
    // CR LF counts as one end: in "a\r\nb", end is 1 and i becomes 3.
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  return out;
}

}  // namespace zelmora
