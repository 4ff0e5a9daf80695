#include "platform/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {

bool ListDirectory(const std::string& path, std::vector<DirListingEntry>& entries) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    struct stat st;
    // The target's data: a link to a folder is scanned as that folder. A
    // dangling link is still an entry of the folder, with its own data.
    if (::fstatat(fd, name, &st, 0) != 0 && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    DirListingEntry& e = entries.emplace_back();
    e.Name = name;
    e.IsDirectory = S_ISDIR(st.st_mode);
    e.Modified = st.st_mtime;
    e.Device = st.st_dev;
    e.Inode = st.st_ino;
  }
  ::closedir(dir);
  return true;
}

bool DirectoryIdentity(const std::string& path, dev_t& device, ino_t& inode) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

}  // namespace zelmora
