// Reading a small file that steers the program (who may log in, which host
// names are its own), taken only in a state that nobody but the program's
// own user can have made: a regular file, reached without following a link,
// owned by the program's effective user or by root (who can write anything
// anyway), writable by nobody else, and not larger than the caller's limit. A link, a FIFO or a
// device is never opened or followed, so neither a reader that never ends nor an endless stream can
// hold the caller. Thread-safe; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelmora {

enum class TrustedFileState {
  Read,        // Bytes hold the whole file
  Missing,     // nothing at the path
  Link,        // a symbolic link, dangling or not
  NotRegular,  // a FIFO, socket, device or folder
  OtherOwner,  // Owner is neither the program's user nor root
  Writable,    // the group or others may write it (Mode)
  TooLarge,    // larger than the limit
  Unreadable,  // open or read failed (Error)
};

struct TrustedFile {
  TrustedFileState State = TrustedFileState::Missing;
  std::string Bytes;
  uint32_t Owner = 0;  // the file's owner, once known
  uint32_t Mode = 0;   // its permission bits, once known
  int Error = 0;       // the errno value of Unreadable
};

// Looks at the entry without following it, opens it with O_NOFOLLOW,
// O_NONBLOCK and O_CLOEXEC only when it is a regular file, and reads it
// when every rule holds. Never raises.
TrustedFile ReadTrustedFile(const std::string& path, size_t limit);

// The program's effective user, whom (or root) a trusted file must belong to.
uint32_t ProgramUser();

}  // namespace zelmora
