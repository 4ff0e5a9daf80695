// The files that steer the program, as it takes them: the web
// administration's access files (webusers, webhosts), read on every request,
// and the configuration file. Each is read through ReadTrustedFile, so that
// a file someone else could have written or replaced (its own rights or its
// folder's), a link, a FIFO or a device never decides anything, and a mended
// file counts at once; each is written only into such a folder, over such a
// file or none, by a new file renamed into place. Plain functions; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace zelmora {

// No access file is larger: a few dozen lines are plenty.
inline constexpr size_t kAccessFileLimit = 64 * 1024;

struct TzeAccessFile {
  bool Refused = false;  // present but not to be trusted: the pages lock
  bool Missing = false;  // nothing at the path (Text is then empty)
  std::string Text;      // the content; empty when the file is missing
  std::string Problem;   // when refused: which file and why (Windows-1250)
  uint32_t Mode = 0;     // the file's permission bits, when read
};

// A file (or its folder) not to be trusted: the message names the file and
// says why ("Datoteka %s se ne koristi jer ...").
class EUntrustedFile : public Exception {
 public:
  using Exception::Exception;
};

// `path` is UTF-8. A missing file reads as empty text.
TzeAccessFile ReadAccessFile(const std::string& path, size_t limit = kAccessFileLimit);

// Writes `bytes` as the file at `path` (UTF-8) with ReplaceFileContentsAt
// (`mode` as there), in its folder reached as ReadAccessFile reaches it; with
// `make_folder`, folders missing on the way are made (mode 0700). Raises
// EUntrustedFile when the folder, or the entry in the file's place, is one
// that ReadAccessFile refuses (a link among them: it is left as it is), and
// the platform's write failure otherwise.
void WriteAccessFile(const std::string& path, std::string_view bytes,
                     std::optional<uint32_t> mode = std::nullopt, bool make_folder = false);

}  // namespace zelmora
