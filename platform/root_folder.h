// A project's root folder, opened once, with everything below it reached
// from that descriptor through openat2 and RESOLVE_BENEATH: no step of a
// path, links included, can leave the folder. A relative link whose target
// stays inside works; an absolute link, or one whose ".." climbs above the
// root, fails with EXDEV. The root itself is reached from "/" by
// ChaseFolder (platform/safe_chase.h): a path that passes from one user's
// folder into another's, or through a link that someone other than root may
// swap, is refused. It may still be a link an admin made: what counts is the
// folder it led to when the object was made, whatever becomes of the path
// later. Relative paths are UTF-8 with '/' separators and no leading '/'; ""
// is the root itself.
// Thread-safe once made (the descriptor is only read).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>

#include "platform/safe_chase.h"
#include "platform/unique_fd.h"

namespace zelmora {

// True for the error of a path that would leave the root.
inline bool LeavesRoot(int error_number) { return error_number == EXDEV; }

class RootFolder {
 public:
  enum class Missing { Fail, Make };
  // Opens the folder `path` (UTF-8; links followed as ChaseFolder allows).
  // With Missing::Make, folders missing on the way are made. On failure
  // Ok() is false, Error() holds the errno value, and every Open fails with
  // it; a refused walk is ENOLINK, with Refusal() saying where and why.
  explicit RootFolder(const std::string& path, Missing missing = Missing::Fail);
  RootFolder(const RootFolder&) = delete;
  RootFolder& operator=(const RootFolder&) = delete;

  bool Ok() const { return fd_.Get() >= 0; }
  int Error() const { return error_; }
  bool Refused() const { return error_ == ENOLINK; }
  const ChaseRefusal& Refusal() const { return refusal_; }
  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }

  // openat2 of `relative` below the root with `flags` (O_CLOEXEC added);
  // holds -1 with errno set on failure (EXDEV: the path leaves the root).
  UniqueFd Open(const std::string& relative, int flags, mode_t mode = 0) const;
  // The folder that holds `relative` (O_PATH), with the last name of the
  // path in `name`; the last name itself is not looked up, so a link there
  // is never followed. `relative` must name something below the root.
  UniqueFd OpenParent(const std::string& relative, std::string& name) const;
  // The identity of the root folder.
  bool Identity(dev_t& device, ino_t& inode) const;
  // The path by which the root folder is reached now (from /proc), checked
  // to lead to this very folder; empty when it cannot be told.
  std::string CurrentPath() const;

 private:
  std::string path_;
  UniqueFd fd_;
  int error_ = 0;
  ChaseRefusal refusal_;
};

}  // namespace zelmora
