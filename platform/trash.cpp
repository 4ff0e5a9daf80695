#include "platform/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "platform/root_folder.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {

// Removes everything inside the open folder `fd`; the entry's own removal is
// left to the caller. Works with descriptors, so a link is never followed and
// deep trees need no long paths.
bool RemoveContents(UniqueFd folder) {
  DIR* dir = ::fdopendir(folder.Get());
  if (!dir) return false;
  folder.Release();  // closedir closes it
  bool ok = true;
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      UniqueFd child(::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.Get() < 0 || !RemoveContents(std::move(child))) ok = false;
      if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

bool Exists(int parent, const std::string& name) {
  struct stat st;
  return ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsRoot(const RootFolder& root, int parent) {
  struct stat a, b;
  return ::fstat(root.Fd(), &a) == 0 && ::fstat(parent, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// A name for an entry parked in the root while it is trashed, where its own
// name is taken there.
std::string ParkingName() {
  static std::atomic<unsigned> counter{0};
  return ".zelmora-trash-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

bool Trash(const std::string& path, bool& unsupported) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool trashed = g_file_trash(file, nullptr, &error);
  unsupported = !trashed && error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
  if (error) g_error_free(error);
  g_object_unref(file);
  return trashed;
}

}  // namespace

bool RemoveTree(int parent, const std::string& name) {
  struct stat st;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0;
  UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.Get() >= 0) RemoveContents(std::move(folder));
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

bool TrashOrRemove(const RootFolder& root, int parent, const std::string& name) {
  struct stat st;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0;
  // GIO takes a path and follows every step of it but the last. The folders
  // below the root belong to the project's users, who could swap one for a
  // link between a check and GIO's rename; the root's own path does not. So
  // an entry further down is first parked in the root itself (under its
  // own name where that is free, so that the trash shows it), and GIO gets
  // the root's path and that one name.
  std::string root_path = root.CurrentPath();
  if (root_path.empty()) return false;
  std::string parked = name;
  bool moved = !IsRoot(root, parent);
  if (moved) {
    int rc = ::renameat2(parent, name.c_str(), root.Fd(), parked.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EEXIST) {
      parked = ParkingName();
      rc = ::renameat2(parent, name.c_str(), root.Fd(), parked.c_str(), RENAME_NOREPLACE);
    }
    if (rc != 0) return !Exists(parent, name);
  }
  bool unsupported = false;
  if (Trash(root_path + "/" + parked, unsupported)) return true;
  if (unsupported) return RemoveTree(root.Fd(), parked);
  if (!Exists(root.Fd(), parked)) return true;
  // Still there: back in its place, as a failed deletion leaves it.
  if (moved) ::renameat2(root.Fd(), parked.c_str(), parent, name.c_str(), RENAME_NOREPLACE);
  return false;
}

}  // namespace zelmora
