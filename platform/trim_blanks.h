// Trimming of text read from outside (configuration values, form fields,
// header values, protocol lines), and such text made one line. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// Without blanks and control characters (bytes up to 0x20) at both ends.
std::string_view TrimBlanks(std::string_view text);

// The text as one line of a log: a CR LF becomes a blank, any other control
// byte (a lone CR or LF among them) a '?'.
std::string OneLine(std::string_view text);

}  // namespace zelmora
