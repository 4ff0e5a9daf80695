// HTML escaping of every value inserted into a page: "&", "<", ">" and the
// double quote become entities; all other bytes pass unchanged (Windows-1250
// text stays as it is). Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

std::string HtmlEscape(std::string_view text);

}  // namespace zelmora
