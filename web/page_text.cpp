#include "web/page_text.h"

#include "platform/cp1250.h"

namespace zelmora {

void ReplaceAllText(std::string& text, std::string_view placeholder, std::string_view value) {
  if (placeholder.empty() || text.size() < placeholder.size()) return;
  // Placeholders start with "{", which has no case: candidates are found by
  // a plain search and only they are compared ignoring case.
  const char first = placeholder.front();
  const auto first_byte = static_cast<unsigned char>(first);
  const bool caseless_first = Cp1250ToUpper(first_byte) != Cp1250ToLower(first_byte);
  std::string result;
  size_t copied = 0;
  for (size_t i = 0; i + placeholder.size() <= text.size();) {
    if (!caseless_first) {
      i = text.find(first, i);
      if (i == std::string::npos || i + placeholder.size() > text.size()) break;
    }
    if (SameText(std::string_view(text).substr(i, placeholder.size()), placeholder)) {
      result.append(text, copied, i - copied);
      result.append(value);
      i += placeholder.size();
      copied = i;
    } else {
      ++i;
    }
  }
  if (copied == 0) return;  // nothing found
  result.append(text, copied, std::string::npos);
  text = std::move(result);
}

}  // namespace zelmora
