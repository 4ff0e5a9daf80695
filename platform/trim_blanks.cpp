/*
 * Works byte by byte: trimming narrows a view into the caller's text, line-making builds a new
 * string.
 */
#include "platform/trim_blanks.h"

namespace zelmora {

namespace {

// Without the cast, bytes from 0x80 up would count as blanks where char is signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const bool line_break = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
    const bool control = static_cast<unsigned char>(text[at]) < 32;
    line += line_break ? ' ' : control ? '?' : text[at];
    // Passes over the LF as well, so "a\r\nb" gives "a b", not "a ?b".
    if (line_break) ++at;
  }
  return line;
}

}  // namespace zelmora
