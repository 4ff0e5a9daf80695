/*
 * Expands message templates in one left-to-right pass; a single cursor hands out the arguments in
 * order, and substituted text is not scanned again.
 */
#include "platform/exception.h"

namespace zelmora {

std::string FormatArg::ToString() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  return std::to_string(std::get<int64_t>(value_));
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A '%' that ends the text or precedes some other character is copied as it stands: "50%"
    // stays "50%".
    if (c == '%' && i + 1 < format.size()) {
      char k = format[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (k == 's' || k == 'd') {
        if (next != args.end()) out += (next++)->ToString();
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace zelmora
