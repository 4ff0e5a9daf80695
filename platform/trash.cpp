#include "platform/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {

namespace {

// Removes everything inside the open folder `fd`; the entry's own removal is
// left to the caller. Works with descriptors, so a link is never followed and
// deep trees need no long paths.
bool RemoveContents(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !RemoveContents(child)) ok = false;
      if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) RemoveContents(fd);
  return ::rmdir(path.c_str()) == 0;
}

bool TrashOrRemove(const std::string& path) {
  if (!Exists(path)) return true;
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool trashed = g_file_trash(file, nullptr, &error);
  bool unsupported = !trashed && error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
  if (error) g_error_free(error);
  g_object_unref(file);
  if (trashed) return true;
  if (unsupported) return RemoveTree(path);
  return !Exists(path);
}

}  // namespace zelmora
