// The reference server's scan of a project folder into a compact tree, made
// by the client's own walk (snapshot/folder_walk.h, stale temporaries kept):
// the folders and files a client's scan of the same folder would list, in
// the same order, with the same names and times, and the same summary of
// what it leaves out. Any thread; one tree per scan.
#pragma once

#include <string_view>

#include "platform/file_time_zone.h"
#include "snapshot/loader.h"
#include "tools/sync-server/compact_tree.h"

namespace zelmora {

// Fills the tree's root (which must be empty) from the folder `path`
// (Windows-1250); a path that is no folder leaves it empty.
void ScanProject(std::string_view path, CompactTree& tree, const TScanNotice& notice,
                 TFileTimeZone zone);

}  // namespace zelmora
