// Text helpers of the page builders: placeholder replacement ignoring letter
// case (Windows-1250 case rules) and trimming of form values. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// Replaces every occurrence of `placeholder`, ignoring letter case, by
// `value`. Inserted text is not searched again.
void ReplaceAllText(std::string& text, std::string_view placeholder, std::string_view value);

// Without blanks and control characters (bytes up to 0x20) at both ends.
std::string TrimText(std::string_view text);

}  // namespace zelmora
