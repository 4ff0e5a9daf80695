// Line ends of text files the system reads and writes (the configuration
// file): every line, the last included, ends with CR LF. Pure functions; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// Splits the text into lines at CR LF, a lone CR or a lone LF, and joins them
// again with CR LF after each line. Empty text stays empty; text that does not
// end with a line end gets one.
std::string WithCrLfLineEnds(std::string_view text);

}  // namespace zelmora
