// The parameter text of the file commands as a delimited list: comma as
// delimiter, double quote as quote character, the platform's string-list
// rules.
#include <string>
#include <string_view>
#include <vector>

#include "tasks/file_commands.h"

namespace zelmora {

namespace {

bool IsBlank(char c) { return c >= 1 && c <= ' '; }

}  // namespace

std::vector<std::string> SplitItems(std::string_view text) {
  // The text ends at its first NUL byte, as a C string would.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> items;
  size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  skip_blanks();
  while (pos < text.size()) {
    std::string item;
    if (text[pos] == '"') {
      // Runs to the next quote that is not doubled; a doubled one stands for
      // one quote. A quote that is never closed runs to the end of the text.
      ++pos;
      while (pos < text.size()) {
        char c = text[pos++];
        if (c != '"') {
          item += c;
        } else if (pos < text.size() && text[pos] == '"') {
          item += '"';
          ++pos;
        } else {
          break;
        }
      }
    } else {
      size_t start = pos;
      while (pos < text.size() && static_cast<unsigned char>(text[pos]) > ' ' && text[pos] != ',')
        ++pos;
      item.assign(text.substr(start, pos - start));
    }
    items.push_back(std::move(item));
    skip_blanks();
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      if (pos == text.size()) items.emplace_back();  // a comma that ends the text
      skip_blanks();
    }
  }
  return items;
}

}  // namespace zelmora
