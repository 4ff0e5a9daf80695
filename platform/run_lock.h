// An exclusive lock on a file (flock), held by one process at a time: the
// daemon and a one-shot run take it around each run, so that two processes
// never work on the same mirrors at once. The file is the entry `name` of an
// open folder, made (mode 0600) when missing; a link in its place is
// refused. It is opened once and kept open, so that waiting for the lock
// repeats only the flock. The lock goes with the process, also when it dies.
// One thread.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace zelmora {

class RunLock {
 public:
  // `folder`: a descriptor of the folder (O_PATH will do); `path`: the
  // file's whole path, for messages.
  RunLock(UniqueFd folder, std::string name, std::string path)
      : folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)) {}

  // True when this object now holds the lock (or held it already); false
  // when another holds it. Raises Exception when the file cannot be opened.
  bool TryLock();
  void Unlock();
  bool Held() const { return held_; }

 private:
  UniqueFd folder_;
  std::string name_;
  std::string path_;
  UniqueFd fd_;
  bool held_ = false;
};

}  // namespace zelmora
