#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {

namespace {
int Result(int rc) { return rc == 0 ? 0 : errno; }
}  // namespace

int MakeDirectory(const std::string& path) { return Result(::mkdir(path.c_str(), 0777)); }

int RemoveFile(const std::string& path) { return Result(::unlink(path.c_str())); }

bool IsNonDirectoryEntry(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderWritable(const std::string& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int SetModificationTime(const std::string& path, time_t modified) {
  return SetModificationTimeAt(AT_FDCWD, path, modified);
}

int SetModificationTimeAt(int folder, const std::string& name, time_t modified) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = modified;
  times[1].tv_nsec = 0;
  return Result(::utimensat(folder, name.c_str(), times, 0));
}

int OpenFolder(const std::string& path) {
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool DeviceOf(const std::string& path, dev_t& device) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  device = st.st_dev;
  return true;
}

int SyncFileSystem(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = Result(::syncfs(fd));
  ::close(fd);
  return rc;
}

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

ssize_t ReadSome(int fd, char* buffer, size_t capacity) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, capacity);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void CloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace zelmora
