/*
 * Wraps system calls on descriptors that stay open and belong to the caller; FolderOf alone works
 * purely on the path's text.
 */
#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {

namespace {
// errno is read only on failure, because success does not reset it.
int Result(int rc) { return rc == 0 ? 0 : errno; }
}  // namespace

int RemoveFileAt(int folder, const std::string& name) {
  return Result(::unlinkat(folder, name.c_str(), 0));
}

// AT_EACCESS tests the effective user, whose rights creating and removing use; entry changes need
// search permission (X_OK) too.
bool FolderWritable(int folder) { return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0; }

int SetModificationTimeAt(int folder, const std::string& name, time_t modified) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // With UTIME_OMIT the kernel ignores this element's tv_sec.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = modified;
  times[1].tv_nsec = 0;
  return Result(::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

bool DeviceOf(int fd, dev_t& device) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  device = st.st_dev;
  return true;
}

bool RegularFileSize(int fd, uint64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

int SyncFileSystem(int fd) { return Result(::syncfs(fd)); }

ssize_t ReadSome(int fd, char* buffer, size_t capacity) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, capacity);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a" gives "/", since cutting at slash 0 would leave an empty path; "a/b/" gives "a/b".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace zelmora
