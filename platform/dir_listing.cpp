#include "platform/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/root_folder.h"

namespace zelmora {

namespace {

void Fill(DirListingEntry& e, const struct stat& st) {
  e.IsDirectory = S_ISDIR(st.st_mode);
  e.Modified = st.st_mtime;
  e.Device = st.st_dev;
  e.Inode = st.st_ino;
}

}  // namespace

bool ListDirectory(const RootFolder& root, const std::string& relative,
                   std::vector<DirListingEntry>& entries) {
  UniqueFd folder = root.Open(relative, O_RDONLY | O_DIRECTORY);
  if (folder.Get() < 0) return false;
  DIR* dir = ::fdopendir(folder.Get());
  if (!dir) return false;
  int fd = folder.Release();  // closed with the listing
  std::string prefix = relative.empty() ? std::string() : relative + "/";
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    struct stat st;
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DirListingEntry& e = entries.emplace_back();
    e.Name = name;
    Fill(e, st);
    if (!S_ISLNK(st.st_mode)) continue;
    e.IsLink = true;
    // The target's data, looked up below the root: a link to a folder is
    // scanned as that folder. A dangling link is still an entry of the
    // folder, with its own data; one that leads outside is marked.
    UniqueFd target = root.Open(prefix + name, O_PATH);
    struct stat target_st;
    if (target.Get() >= 0 && ::fstat(target.Get(), &target_st) == 0)
      Fill(e, target_st);
    else if (target.Get() < 0 && LeavesRoot(errno))
      e.LeavesRoot = true;
  }
  ::closedir(dir);
  return true;
}

bool ListRealSubfolders(const RootFolder& root, const std::string& relative,
                        std::vector<DirListingEntry>& folders) {
  UniqueFd folder = root.Open(relative, O_RDONLY | O_DIRECTORY);
  if (folder.Get() < 0) return false;
  DIR* dir = ::fdopendir(folder.Get());
  if (!dir) return false;
  int fd = folder.Release();  // closed with the listing
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    // The entry's type, where the file system gives it, spares a stat of
    // every file and link.
    if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) continue;
    struct stat st;
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    DirListingEntry& e = folders.emplace_back();
    e.Name = name;
    Fill(e, st);
  }
  ::closedir(dir);
  return true;
}

}  // namespace zelmora
