/*
 * Escapes in a single pass over the input, so the ampersands of the entities it writes are not
 * escaped again; a second call would escape them.
 */
#include "web/html_escape.h"

namespace zelmora {

std::string HtmlEscape(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      default:
        result += c;
    }
  }
  return result;
}

}  // namespace zelmora
