// An exclusive lock on a file (flock), held by one process at a time: the
// daemon and a one-shot run take it around each run, so that two processes
// never work on the same mirrors at once. The file is made (mode 0600) when
// missing; a link in its place is refused. The lock goes with the process,
// also when it dies. One thread.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace zelmora {

class RunLock {
 public:
  explicit RunLock(std::string path) : path_(std::move(path)) {}

  // True when this object now holds the lock (or held it already); false
  // when another holds it. Raises Exception when the file cannot be opened.
  bool TryLock();
  void Unlock();
  bool Held() const { return fd_.Get() >= 0; }

 private:
  std::string path_;
  UniqueFd fd_;
};

}  // namespace zelmora
