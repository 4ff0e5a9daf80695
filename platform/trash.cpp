#include "platform/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/paths.h"
#include "platform/root_folder.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsDots(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The mount of an open descriptor, where the kernel tells it.
std::optional<uint64_t> MountId(int fd) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
    return std::nullopt;
  return sx.stx_mnt_id;
}

bool SameMount(int a, int b) {
  struct stat x, y;
  if (::fstat(a, &x) != 0 || ::fstat(b, &y) != 0 || x.st_dev != y.st_dev) return false;
  std::optional<uint64_t> ma = MountId(a), mb = MountId(b);
  return !ma || !mb || *ma == *mb;
}

// Removes everything inside the open folder `fd`; the entry's own removal is
// left to the caller. Works with descriptors, so a link is never followed and
// deep trees need no long paths; a mount point inside is left alone, with
// what is mounted there.
bool RemoveContents(UniqueFd folder) {
  DIR* dir = ::fdopendir(folder.Get());
  if (!dir) return false;
  folder.Release();  // closedir closes it
  bool ok = true;
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (IsDots(name)) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      UniqueFd child(::openat(::dirfd(dir), name, kFolderFlags));
      if (child.Get() >= 0 && !SameMount(child.Get(), ::dirfd(dir))) {
        ok = false;
        continue;
      }
      if (child.Get() < 0 || !RemoveContents(std::move(child))) ok = false;
      if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

// The top folder of the mount that holds the open folder `fd` (O_PATH),
// reached by ".." steps, which never follow a link.
UniqueFd MountTop(int fd) {
  UniqueFd current(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int steps = 0; current.Get() >= 0 && steps < 4096; ++steps) {
    UniqueFd up(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat here, there;
    if (up.Get() < 0 || ::fstat(current.Get(), &here) != 0 || ::fstat(up.Get(), &there) != 0)
      return UniqueFd();
    const bool at_slash = here.st_dev == there.st_dev && here.st_ino == there.st_ino;
    if (at_slash || !SameMount(current.Get(), up.Get())) return current;
    current = std::move(up);
  }
  return UniqueFd();
}

// The path an open descriptor reaches now; empty when it cannot be told.
std::string FdPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer || buffer[0] != '/') return {};
  std::string path(buffer, static_cast<size_t>(n));
  if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0) return {};
  return path;
}

std::string JoinName(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// An open trash: its "files" and "info" folders.
struct TrashFolder {
  UniqueFd files;
  UniqueFd info;
  std::string top;  // the folder its Path= texts are relative to; empty: absolute
};

enum class TrashState {
  Ok,
  NotHere,  // another file system than the entry's (home trash), or missing (purge)
  NotOwn,   // the top's `.Trash-<uid>` is not the user's own 0700 folder
  NotMade,  // the top's `.Trash-<uid>` is missing and cannot be made
  Broken,   // a trash of the user's that cannot be used (error says why)
};

std::string TopTrashName() { return ".Trash-" + std::to_string(::geteuid()); }

// Opens the folder `name` of `parent` without following a link, making it
// (mode 0700) when missing and `make`; it must be a folder of the user's.
UniqueFd OpenOwnFolder(int parent, const char* name, bool make, int& error) {
  UniqueFd fd(::openat(parent, name, kFolderFlags));
  if (fd.Get() < 0 && errno == ENOENT && make) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
      error = errno;
      return UniqueFd();
    }
    fd = UniqueFd(::openat(parent, name, kFolderFlags));
  }
  if (fd.Get() < 0) {
    error = errno;
    return fd;
  }
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || st.st_uid != ::geteuid()) {
    error = EACCES;
    return UniqueFd();
  }
  return fd;
}

TrashState OpenFilesAndInfo(int trash, bool make, TrashFolder& out, int& error) {
  out.files = OpenOwnFolder(trash, "files", make, error);
  if (out.files.Get() < 0)
    return error == ENOENT && !make ? TrashState::NotHere : TrashState::Broken;
  out.info = OpenOwnFolder(trash, "info", make, error);
  if (out.info.Get() < 0)
    return error == ENOENT && !make ? TrashState::NotHere : TrashState::Broken;
  return TrashState::Ok;
}

// `.Trash-<uid>` in the open top folder of a mount: a real folder (not a
// link), owned by the user, mode 0700; made so when missing and `make`.
TrashState OpenTopTrash(int top, bool make, TrashFolder& out, int& error) {
  const std::string name = TopTrashName();
  UniqueFd trash(::openat(top, name.c_str(), kFolderFlags));
  if (trash.Get() < 0 && errno == ENOENT) {
    if (!make) return TrashState::NotHere;
    if (::mkdirat(top, name.c_str(), 0700) == 0) {
      // Whatever the umask took away, it is 0700 from the start.
      trash = UniqueFd(::openat(top, name.c_str(), kFolderFlags));
      if (trash.Get() >= 0) ::fchmod(trash.Get(), 0700);
    } else if (errno != EEXIST) {
      error = errno;
      return TrashState::NotMade;
    } else {
      trash = UniqueFd(::openat(top, name.c_str(), kFolderFlags));
    }
  }
  if (trash.Get() < 0) {
    // A link or a file in its place is not the user's trash.
    if (errno == ELOOP || errno == ENOTDIR || errno == EACCES) return TrashState::NotOwn;
    error = errno;
    return TrashState::NotMade;
  }
  struct stat st;
  if (::fstat(trash.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0700)
    return TrashState::NotOwn;
  out.top = FdPath(top);
  return OpenFilesAndInfo(trash.Get(), make, out, error);
}

// Makes the folders of `path` that are missing (mode 0700).
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

// The home trash, when it lies on `device` (any device without one). The
// folders up to it are the user's own home; below it nothing is followed.
TrashState OpenHomeTrash(const dev_t* device, bool make, TrashFolder& out, int& error) {
  const std::string path = HomeTrashPath();
  if (path.empty() || path[0] != '/') return TrashState::NotHere;
  if (device) {
    // The file system it is on, or would be made on.
    std::string probe = path;
    struct stat st;
    while (::stat(probe.c_str(), &st) != 0) {
      size_t slash = probe.rfind('/');
      if (errno != ENOENT || slash == std::string::npos) return TrashState::NotHere;
      probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
    if (st.st_dev != *device) return TrashState::NotHere;
    if (make) MakeFolders(path);
  }
  UniqueFd trash(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (trash.Get() < 0) {
    error = errno;
    return errno == ENOENT && !make ? TrashState::NotHere : TrashState::Broken;
  }
  struct stat st;
  if (::fstat(trash.Get(), &st) != 0 || (device && st.st_dev != *device))
    return TrashState::NotHere;
  if (st.st_uid != ::geteuid()) {
    error = EACCES;
    return TrashState::Broken;
  }
  return OpenFilesAndInfo(trash.Get(), make, out, error);
}

// The tag of an entry this module trashed (folders and plain files).
constexpr const char* kTrashTag = "user.zelmora.trashed";
constexpr char kTrashTagValue = '1';

UniqueFd OpenTaggable(int folder, const std::string& name) {
  UniqueFd fd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (fd.Get() >= 0 &&
      (::fstat(fd.Get(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))))
    return UniqueFd();
  return fd;
}

void SetTrashTag(int folder, const std::string& name) {
  UniqueFd fd = OpenTaggable(folder, name);
  if (fd.Get() >= 0) ::fsetxattr(fd.Get(), kTrashTag, &kTrashTagValue, 1, 0);
}

bool HasTrashTag(int folder, const std::string& name) {
  UniqueFd fd = OpenTaggable(folder, name);
  if (fd.Get() < 0) return false;
  char value = 0;
  return ::fgetxattr(fd.Get(), kTrashTag, &value, 1) == 1 && value == kTrashTagValue;
}

// A Path= value: the bytes outside the unreserved URI characters and '/'
// written as %XX.
std::string EscapedPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
        std::string_view("-_.~/").find(c) != std::string_view::npos) {
      text += c;
    } else {
      text += '%';
      text += kHex[u >> 4];
      text += kHex[u & 15];
    }
  }
  return text;
}

std::string LocalTimeText(time_t when) {
  struct tm parts {};
  ::localtime_r(&when, &parts);
  char text[32];
  ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

bool WriteAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Moves the entry into the trash under a name free in both its folders,
// its ".trashinfo" made first (with O_EXCL, so that a name is never shared
// with an older entry's), then tags it. 0 or the errno value.
int PutInTrash(int parent, const std::string& name, const TrashFolder& trash) {
  std::string original = JoinName(FdPath(parent), name);
  if (!trash.top.empty()) {
    const std::string prefix = trash.top == "/" ? "/" : trash.top + "/";
    if (original.compare(0, prefix.size(), prefix) == 0) original.erase(0, prefix.size());
  }
  const std::string info_text = "[Trash Info]\nPath=" + EscapedPath(original) +
                                "\nDeletionDate=" + LocalTimeText(::time(nullptr)) + "\n";
  // Room for a counter and ".trashinfo" within a name's 255 bytes.
  const std::string base = name.substr(0, 200);
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string candidate =
        attempt == 1 && base.size() == name.size() ? name : base + "." + std::to_string(attempt);
    struct stat st;
    if (::fstatat(trash.files.Get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    const std::string info_name = candidate + ".trashinfo";
    UniqueFd info(::openat(trash.info.Get(), info_name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (info.Get() < 0) {
      const int error = errno;
      if (error == EEXIST) continue;
      // ENOENT here is the trash's own folder gone, not the entry: callers
      // take ENOENT for an entry that is no longer there.
      return error == ENOENT ? EIO : error;
    }
    if (!WriteAllTo(info.Get(), info_text)) {
      const int error = errno ? errno : EIO;
      ::unlinkat(trash.info.Get(), info_name.c_str(), 0);
      return error;
    }
    info = UniqueFd();
    if (::renameat2(parent, name.c_str(), trash.files.Get(), candidate.c_str(), RENAME_NOREPLACE) !=
        0) {
      const int error = errno;
      ::unlinkat(trash.info.Get(), info_name.c_str(), 0);
      if (error == EEXIST) continue;
      // The same for a trash folder gone while the entry is still there.
      if (error == ENOENT && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EIO;
      return error;
    }
    SetTrashTag(trash.files.Get(), candidate);
    return 0;
  }
  return EEXIST;
}

bool KeepsNoTrash(int folder) {
  struct statfs fs;
  return ::fstatfs(folder, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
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

// 2020-01-01 00:00 UTC: no entry of ours was trashed earlier.
constexpr time_t kEarliestTrustedDate = 1577836800;

// Removes the tagged entries of one trash deleted before `before`.
int PurgeTrashFolder(const TrashFolder& trash, time_t before) {
  UniqueFd listing(::openat(trash.info.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = listing.Get() >= 0 ? ::fdopendir(listing.Get()) : nullptr;
  if (!dir) return 0;
  listing.Release();
  constexpr std::string_view kSuffix = ".trashinfo";
  std::vector<std::string> old;
  while (const dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
      continue;
    const time_t deleted = DeletionDate(ReadSmallFile(trash.info.Get(), name));
    // A date before the clock could be right (a machine that started with
    // its clock at 1970 and trashed before it was set) does not tell the
    // entry's age: it stays.
    if (deleted >= kEarliestTrustedDate && deleted < before) old.push_back(std::move(name));
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& info_name : old) {
    const std::string entry = info_name.substr(0, info_name.size() - kSuffix.size());
    if (!HasTrashTag(trash.files.Get(), entry)) continue;  // not ours
    if (RemoveTree(trash.files.Get(), entry)) {
      ::unlinkat(trash.info.Get(), info_name.c_str(), 0);
      ++removed;
    }
  }
  return removed;
}

void SetStays(TrashOutcome& outcome, int error) {
  outcome.Gone = false;
  outcome.Error = error;
  outcome.Cause = SystemErrorText(error);
}

}  // namespace

bool RemoveTree(int parent, const std::string& name) {
  struct stat st;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0;
  UniqueFd folder(::openat(parent, name.c_str(), kFolderFlags));
  if (folder.Get() >= 0) RemoveContents(std::move(folder));
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

std::string HomeTrashPath() { return std::string(g_get_user_data_dir()) + "/Trash"; }

int PurgeOwnTrash(const std::vector<std::string>& roots, std::chrono::seconds kept) {
  const time_t before = ::time(nullptr) - static_cast<time_t>(kept.count());
  std::vector<TrashFolder> trashes;
  std::vector<std::pair<dev_t, ino_t>> seen;
  auto take = [&](TrashFolder trash) {
    struct stat st;
    if (::fstat(trash.info.Get(), &st) != 0) return;
    for (const auto& [device, inode] : seen)
      if (device == st.st_dev && inode == st.st_ino) return;
    seen.emplace_back(st.st_dev, st.st_ino);
    trashes.push_back(std::move(trash));
  };
  int error = 0;
  TrashFolder home;
  if (OpenHomeTrash(nullptr, false, home, error) == TrashState::Ok) take(std::move(home));
  for (const std::string& root : roots) {
    RootFolder folder(root);
    if (!folder.Ok()) continue;
    UniqueFd top = MountTop(folder.Fd());
    TrashFolder trash;
    if (top.Get() >= 0 && OpenTopTrash(top.Get(), false, trash, error) == TrashState::Ok)
      take(std::move(trash));
  }
  int removed = 0;
  for (const TrashFolder& trash : trashes) removed += PurgeTrashFolder(trash, before);
  return removed;
}

TrashOutcome TrashOrRemove(int parent, const std::string& name) {
  TrashOutcome outcome;
  struct stat st, folder;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      outcome.Gone = true;
    else
      SetStays(outcome, errno);
    return outcome;
  }
  if (S_ISLNK(st.st_mode)) {
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
      outcome.Gone = true;
    else
      SetStays(outcome, errno);
    return outcome;
  }
  if (::fstat(parent, &folder) != 0) {
    SetStays(outcome, errno);
    return outcome;
  }
  if (S_ISDIR(st.st_mode)) {
    // Something mounted there is no folder of the project's to delete.
    UniqueFd entry(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.Get() < 0 || !SameMount(entry.Get(), parent)) {
      SetStays(outcome, entry.Get() < 0 ? errno : EBUSY);
      return outcome;
    }
  }
  int error = 0;
  TrashFolder trash;
  switch (OpenHomeTrash(&folder.st_dev, true, trash, error)) {
    case TrashState::Ok:
      error = PutInTrash(parent, name, trash);
      if (error == 0 || error == ENOENT) {
        outcome.Gone = true;
        return outcome;
      }
      // The same file system through another mount: the top's trash, then.
      if (error != EXDEV) {
        SetStays(outcome, error);
        return outcome;
      }
      break;
    case TrashState::NotHere:
      break;
    default:
      SetStays(outcome, error ? error : EACCES);
      return outcome;
  }
  TrashFallback fallback = TrashFallback::NoTrashOnFileSystem;
  if (!KeepsNoTrash(parent)) {
    UniqueFd top = MountTop(parent);
    if (top.Get() < 0) {
      SetStays(outcome, errno ? errno : ENOENT);
      return outcome;
    }
    outcome.TopTrash = JoinName(FdPath(top.Get()), TopTrashName());
    error = 0;
    TrashFolder top_trash;
    switch (OpenTopTrash(top.Get(), true, top_trash, error)) {
      case TrashState::Ok:
        error = PutInTrash(parent, name, top_trash);
        if (error == 0 || error == ENOENT) {
          outcome.Gone = true;
          return outcome;
        }
        SetStays(outcome, error);
        return outcome;
      case TrashState::NotOwn:
        fallback = TrashFallback::TopTrashNotOwn;
        break;
      case TrashState::NotMade:
        fallback = TrashFallback::TopTrashNotMade;
        outcome.Error = error;
        break;
      default:
        SetStays(outcome, error ? error : EACCES);
        return outcome;
    }
  }
  if (!RemoveTree(parent, name)) {
    SetStays(outcome, errno ? errno : EBUSY);
    return outcome;
  }
  outcome.Gone = true;
  outcome.RemovedBecause = fallback;
  return outcome;
}

}  // namespace zelmora
