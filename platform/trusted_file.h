// Reading and writing a small file that steers the program (its
// configuration, who may log in, which host names are its own), taken only
// in a state that nobody but the program's own user can have made: a
// regular file, reached without following a link, owned by the program's
// effective user or by root (who can write anything anyway), writable by
// nobody else, and not larger than the caller's limit; its folder reached
// from "/" by ChaseFolder (platform/safe_chase.h) and owned and writable in
// the same way, so that nobody else can put another file in its place. A
// link, a FIFO or a device is never opened or followed, so neither a reader
// that never ends nor an endless stream can hold the caller, and nothing is
// ever written through a link. Thread-safe; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/safe_chase.h"
#include "platform/unique_fd.h"

namespace zelmora {

enum class TrustedFileState {
  Read,        // Bytes hold the whole file (for a folder or a check: usable)
  Missing,     // nothing at the path
  Link,        // a symbolic link, dangling or not
  NotRegular,  // a FIFO, socket, device or folder (for a folder: no folder)
  OtherOwner,  // Owner is neither the program's user nor root
  Writable,    // the group or others may write it (Mode)
  TooLarge,    // larger than the limit
  Unreadable,  // open or read failed (Error)
  Unsafe,      // the walk to the folder was refused (Refusal)
};

struct TrustedFile {
  TrustedFileState State = TrustedFileState::Missing;
  // The state is the folder's, not the file's (OtherOwner, Writable,
  // NotRegular, Unreadable, Unsafe).
  bool InFolder = false;
  std::string Bytes;
  uint32_t Owner = 0;    // the file's (or folder's) owner, once known
  uint32_t Mode = 0;     // its permission bits, once known
  int Error = 0;         // the errno value of Unreadable
  ChaseRefusal Refusal;  // where and why of Unsafe
};

// The folder at `path`, walked to by ChaseFolder, as a folder of trusted
// files: State Read with an O_PATH descriptor in `folder`, or why not
// (InFolder set; Missing when it does not exist). With `make_missing`,
// folders missing on the way are made with mode 0700.
TrustedFile OpenTrustedFolder(const std::string& path, bool make_missing, UniqueFd& folder);

// Looks at the entry `name` of the open `folder` without following it,
// opens it with O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC only when it is a
// regular file, and reads it when every rule holds. Never raises.
TrustedFile ReadTrustedFileAt(int folder, const std::string& name, size_t limit);
// OpenTrustedFolder of the path's folder, then ReadTrustedFileAt.
TrustedFile ReadTrustedFile(const std::string& path, size_t limit);

// Whether the entry `name` of the open `folder` may be replaced by a file of
// ours: Missing, or Read (Owner and Mode filled) for a regular file that
// ReadTrustedFileAt would take (the size aside); otherwise the state that
// refuses it. Nothing is opened.
TrustedFile CheckReplaceableAt(int folder, const std::string& name);

// The program's effective user, whom (or root) a trusted file must belong to.
uint32_t ProgramUser();

}  // namespace zelmora
