/*
 * Takes and drops the flock without blocking; fd_ stays open across tries and unlocks, while held_
 * records whether the lock is ours.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace zelmora {

bool RunLock::TryLock() {
  if (held_) return true;
  if (fd_.Get() < 0) {
    UniqueFd fd(
        ::openat(folder_.Get(), name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.Get() < 0) {
      // Saved first, because building the message may change errno.
      const int error = errno;
      throw Exception(Format("Cannot open file \"%s\". %s",
                             {Utf8ToCp1250Lossy(path_), SystemErrorText(error)}));
    }
    fd_ = std::move(fd);
  }
  while (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Another open descriptor holds the lock; fd_ is kept for the next try.
    if (errno == EWOULDBLOCK) return false;
    const int error = errno;
    throw Exception(
        Format("Cannot lock file \"%s\". %s", {Utf8ToCp1250Lossy(path_), SystemErrorText(error)}));
  }
  held_ = true;
  return true;
}

// The file stays in place, so later tries lock the same inode.
void RunLock::Unlock() {
  if (!held_) return;
  ::flock(fd_.Get(), LOCK_UN);
  held_ = false;
}

}  // namespace zelmora
