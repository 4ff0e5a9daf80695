// Text helper of the page builders: placeholder replacement ignoring letter
// case (Windows-1250 case rules). Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// Replaces every occurrence of `placeholder`, ignoring letter case, by
// `value`. Inserted text is not searched again.
void ReplaceAllText(std::string& text, std::string_view placeholder, std::string_view value);

}  // namespace zelmora
