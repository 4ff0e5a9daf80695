#include "platform/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/paths.h"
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

bool Trash(const std::string& path, bool& unsupported, std::string& cause) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool trashed;
  {
#if defined(__SANITIZE_ADDRESS__)
    // GLib 2.74 loses two strings of its own when a trash fails (a folder
    // the trash cannot take); the leak checker is told to ignore them.
    __lsan::ScopedDisabler glib_keeps_its_strings;
#endif
    trashed = g_file_trash(file, nullptr, &error);
  }
  unsupported = !trashed && error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
  if (error) {
    cause = error->message ? error->message : "";
    g_error_free(error);
  }
  g_object_unref(file);
  return trashed;
}

// The tag of a folder this module trashed.
constexpr const char* kTrashTag = "user.zelmora.trashed";
constexpr char kTrashTagValue = '1';

void SetTrashTag(int folder, const std::string& name, bool on) {
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) return;
  if (on)
    ::fsetxattr(fd.Get(), kTrashTag, &kTrashTagValue, 1, 0);
  else
    ::fremovexattr(fd.Get(), kTrashTag);
}

bool HasTrashTag(int folder, const std::string& name) {
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  char value = 0;
  return ::fgetxattr(fd.Get(), kTrashTag, &value, 1) == 1 && value == kTrashTagValue;
}

void SetCause(std::string* cause, std::string text) {
  if (cause) *cause = std::move(text);
}

// The DeletionDate of a ".trashinfo" text (local time), or -1.
time_t DeletionDate(const std::string& info) {
  const std::string key = "\nDeletionDate=";
  size_t at = ("\n" + info).find(key);
  if (at == std::string::npos) return -1;
  struct tm parts {};
  if (::sscanf(info.c_str() + at + key.size() - 1, "%4d-%2d-%2dT%2d:%2d:%2d", &parts.tm_year,
               &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
    return -1;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  parts.tm_isdst = -1;
  return ::mktime(&parts);
}

// A small file's text; empty when it cannot be read.
std::string ReadSmallFile(int folder, const std::string& name) {
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  std::string text;
  if (fd.Get() < 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n <= 0 || text.size() > 64 * 1024) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// Removes the tagged entries of one trash folder deleted before `before`.
int PurgeTrashFolder(const std::string& trash, time_t before) {
  UniqueFd info(::open((trash + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  UniqueFd files(
      ::open((trash + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (info.Get() < 0 || files.Get() < 0) return 0;
  UniqueFd listing(::dup(info.Get()));
  DIR* dir = listing.Get() >= 0 ? ::fdopendir(listing.Get()) : nullptr;
  if (!dir) return 0;
  listing.Release();
  constexpr std::string_view kSuffix = ".trashinfo";
  std::vector<std::string> old;
  while (const dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
      continue;
    const time_t deleted = DeletionDate(ReadSmallFile(info.Get(), name));
    if (deleted >= 0 && deleted < before) old.push_back(std::move(name));
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& info_name : old) {
    const std::string entry = info_name.substr(0, info_name.size() - kSuffix.size());
    if (!HasTrashTag(files.Get(), entry)) continue;  // not ours
    if (RemoveTree(files.Get(), entry)) {
      ::unlinkat(info.Get(), info_name.c_str(), 0);
      ++removed;
    }
  }
  return removed;
}

// The top folder of the mount holding `path`, or empty.
std::string MountTop(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string top = resolved;
  ::free(resolved);
  struct stat st;
  if (::stat(top.c_str(), &st) != 0) return {};
  while (top != "/") {
    size_t slash = top.rfind('/');
    std::string parent = slash == 0 ? "/" : top.substr(0, slash);
    struct stat up;
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    top = parent;
  }
  return top;
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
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

std::string HomeTrashPath() { return std::string(g_get_user_data_dir()) + "/Trash"; }

int PurgeOwnTrash(const std::vector<std::string>& roots, std::chrono::seconds kept) {
  const time_t before = ::time(nullptr) - static_cast<time_t>(kept.count());
  std::vector<std::string> trashes{HomeTrashPath()};
  const std::string uid = std::to_string(::getuid());
  for (const std::string& root : roots) {
    const std::string top = MountTop(root);
    if (top.empty()) continue;
    const std::string base = top == "/" ? "" : top;
    for (const std::string& trash : {base + "/.Trash/" + uid, base + "/.Trash-" + uid}) {
      bool known = false;
      for (const std::string& other : trashes) known = known || SameFolder(trash, other);
      if (!known) trashes.push_back(trash);
    }
  }
  int removed = 0;
  for (const std::string& trash : trashes) removed += PurgeTrashFolder(trash, before);
  return removed;
}

bool TrashOrRemove(const RootFolder& root, int parent, const std::string& name,
                   std::string* cause) {
  struct stat st;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    SetCause(cause, SystemErrorText(errno));
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    if (::unlinkat(parent, name.c_str(), 0) == 0) return true;
    SetCause(cause, SystemErrorText(errno));
    return false;
  }
  // GIO takes a path and follows every step of it but the last. The folders
  // below the root belong to the project's users, who could swap one for a
  // link between a check and GIO's rename; the root's own path does not. So
  // an entry further down is first parked in the root itself (under its
  // own name where that is free, so that the trash shows it), and GIO gets
  // the root's path and that one name.
  std::string root_path = root.CurrentPath();
  if (root_path.empty()) {
    SetCause(cause, SystemErrorText(ENOENT));
    return false;
  }
  std::string parked = name;
  bool moved = !IsRoot(root, parent);
  if (moved) {
    int rc = ::renameat2(parent, name.c_str(), root.Fd(), parked.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EEXIST) {
      parked = ParkingName();
      rc = ::renameat2(parent, name.c_str(), root.Fd(), parked.c_str(), RENAME_NOREPLACE);
    }
    if (rc != 0) {
      const int error = errno;
      if (!Exists(parent, name)) return true;
      SetCause(cause, SystemErrorText(error));
      return false;
    }
  }
  bool unsupported = false;
  std::string trash_error;
  if (S_ISDIR(st.st_mode)) SetTrashTag(root.Fd(), parked, true);
  if (Trash(root_path + "/" + parked, unsupported, trash_error)) return true;
  if (unsupported) {
    if (RemoveTree(root.Fd(), parked)) return true;
    SetCause(cause, SystemErrorText(errno));
    if (moved) ::renameat2(root.Fd(), parked.c_str(), parent, name.c_str(), RENAME_NOREPLACE);
    return false;
  }
  if (!Exists(root.Fd(), parked)) return true;
  // Still there: untagged and back in its place, as a failed deletion
  // leaves it.
  if (S_ISDIR(st.st_mode)) SetTrashTag(root.Fd(), parked, false);
  if (moved) ::renameat2(root.Fd(), parked.c_str(), parent, name.c_str(), RENAME_NOREPLACE);
  SetCause(cause, trash_error);
  return false;
}

}  // namespace zelmora
