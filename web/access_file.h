// The web administration's access files (webusers, webhosts) as the pages
// take them: read on every request through ReadTrustedFile, so that a file
// someone else could have written, a link, a FIFO or a device never decides
// who gets in, and a mended file counts at once. Plain functions; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace zelmora {

// No access file is larger: a few dozen lines are plenty.
inline constexpr size_t kAccessFileLimit = 64 * 1024;

struct TzeAccessFile {
  bool Refused = false;  // present but not to be trusted: the pages lock
  std::string Text;      // the content; empty when the file is missing
  std::string Problem;   // when refused: which file and why (Windows-1250)
};

// `path` is UTF-8. A missing file reads as empty text.
TzeAccessFile ReadAccessFile(const std::string& path);

}  // namespace zelmora
