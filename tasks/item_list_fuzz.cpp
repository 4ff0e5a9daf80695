// Fuzz target: the item-list splitter of the file commands. Any text splits
// without fault; and a list written in the quoted form (each item in double
// quotes, inner quotes doubled, commas with optional blanks between) splits
// back into exactly the items written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/file_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& item : zelmora::SplitItems(text)) {
    if (item.find('\0') != std::string::npos) std::abort();
  }

  if (size == 0) return 0;
  static constexpr std::string_view kSeparators[] = {",", ", ", " ,\t", "\r\n,\r\n"};
  std::string_view separator = kSeparators[data[0] % 4];
  std::vector<std::string> items;
  std::string written;
  std::string_view rest = text.substr(1);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string item(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::erase(item, '\0');  // the text ends at a NUL, so no item holds one
    if (!items.empty()) written += separator;
    written += '"';
    for (char c : item) {
      if (c == '"') written += '"';
      written += c;
    }
    written += '"';
    items.push_back(std::move(item));
  }
  if (zelmora::SplitItems(written) != items) std::abort();
  return 0;
}
