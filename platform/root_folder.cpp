#include "platform/root_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelmora {

namespace {

// glibc 2.36 has no wrapper for openat2.
int OpenBeneath(int folder, const char* path, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  // No /proc-style magic links either: they jump to wherever a descriptor
  // points, regardless of the folders on the way.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
    // EAGAIN: a rename elsewhere raced a ".." step; the kernel asks to retry.
    if (fd >= 0 || errno != EAGAIN || attempt == 16) return static_cast<int>(fd);
  }
}

bool SameFolder(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

RootFolder::RootFolder(const std::string& path, Missing missing) : path_(path) {
  error_ = ChaseFolder(path, missing == Missing::Make, fd_, refusal_);
}

UniqueFd RootFolder::Open(const std::string& relative, int flags, mode_t mode) const {
  if (!Ok()) {
    errno = error_;
    return UniqueFd();
  }
  return UniqueFd(OpenBeneath(fd_.Get(), relative.empty() ? "." : relative.c_str(), flags, mode));
}

UniqueFd RootFolder::OpenParent(const std::string& relative, std::string& name) const {
  size_t end = relative.find_last_not_of('/');
  size_t slash = end == std::string::npos ? std::string::npos : relative.rfind('/', end);
  if (end == std::string::npos) {
    name.clear();
    errno = EINVAL;
    return UniqueFd();
  }
  name = relative.substr(slash == std::string::npos ? 0 : slash + 1,
                         end - (slash == std::string::npos ? 0 : slash + 1) + 1);
  return Open(slash == std::string::npos ? std::string() : relative.substr(0, slash),
              O_PATH | O_DIRECTORY);
}

bool RootFolder::Identity(dev_t& device, ino_t& inode) const {
  struct stat st;
  if (!Ok() || ::fstat(fd_.Get(), &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

std::string RootFolder::CurrentPath() const {
  if (!Ok()) return {};
  std::string link = "/proc/self/fd/" + std::to_string(fd_.Get());
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer || buffer[0] != '/') return {};
  std::string path(buffer, static_cast<size_t>(n));
  // A folder removed meanwhile reads "... (deleted)"; one moved reads its
  // new place. Either way the path must lead to this folder now.
  struct stat by_path, by_fd;
  if (::stat(path.c_str(), &by_path) != 0 || ::fstat(fd_.Get(), &by_fd) != 0 ||
      !SameFolder(by_path, by_fd))
    return {};
  return path;
}

}  // namespace zelmora
