// Folder listings for the snapshot scan: one readdir pass and one stat per
// entry, with the data of a link's target (links to folders are folders).
// Paths are UTF-8. Thread-safe; no shared state.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace zelmora {

struct DirListingEntry {
  std::string Name;          // as on disk (UTF-8)
  bool IsDirectory = false;  // a folder, or a link to one
  time_t Modified = 0;       // st_mtime of the target (the link's own when it dangles)
  dev_t Device = 0;
  ino_t Inode = 0;
};

// Appends every entry of the folder except "." and ".." in the order the file
// system lists them. An entry that vanishes between the listing and its stat
// is left out. False (and nothing appended) when the folder cannot be opened.
bool ListDirectory(const std::string& path, std::vector<DirListingEntry>& entries);

// The identity of a folder (links followed); false when `path` is no folder.
bool DirectoryIdentity(const std::string& path, dev_t& device, ino_t& inode);

}  // namespace zelmora
