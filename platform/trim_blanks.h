// Trimming of text read from outside (configuration values, form fields,
// header values, protocol lines). Thread-safe.
#pragma once

#include <string_view>

namespace zelmora {

// Without blanks and control characters (bytes up to 0x20) at both ends.
std::string_view TrimBlanks(std::string_view text);

}  // namespace zelmora
