// Folder listings for the snapshot scan: one readdir pass and one stat per
// entry, with the data of a link's target (links to folders are folders) as
// long as the target lies below the project's root (platform/root_folder.h);
// a link that leads outside is marked and its target never looked at.
// Paths are UTF-8. Thread-safe; no shared state.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace zelmora {

class RootFolder;

struct DirListingEntry {
  std::string Name;          // as on disk (UTF-8)
  bool IsDirectory = false;  // a folder, or a link to one
  time_t Modified = 0;       // st_mtime of the target (the link's own when it dangles)
  dev_t Device = 0;          // the target's identity (the link's own when it dangles
  ino_t Inode = 0;           // or leads outside)
  bool LeavesRoot = false;   // a link whose target lies outside the root
  bool IsLink = false;       // the entry itself is a link
};

// Appends every entry of the folder `relative` below `root` ("" for the
// root) except "." and ".." in the order the file system lists them. An
// entry that vanishes between the listing and its stat is left out. False
// (and nothing appended) when the folder cannot be opened below the root.
bool ListDirectory(const RootFolder& root, const std::string& relative,
                   std::vector<DirListingEntry>& entries);

// Appends the real sub-folders (links left out) of the folder `relative`
// below `root`, each with its name, time and identity, in listing order:
// one stat per folder, none for files and links where the file system gives
// each entry's type. False (and nothing appended) when the folder cannot be
// opened below the root.
bool ListRealSubfolders(const RootFolder& root, const std::string& relative,
                        std::vector<DirListingEntry>& folders);

}  // namespace zelmora
