// Deleting a folder so that the deletion can be undone: the freedesktop.org
// trash through GIO, falling back to removing the folder for good where the
// file system has no trash (a system-internal mount such as a tmpfs, or no
// usable home folder). Paths are UTF-8. Thread-safe.
#pragma once

#include <string>

namespace zelmora {

// Moves the folder (or file, or link) to the trash; where trashing is not
// supported, removes it with everything below it, never following links.
// Returns false when the entry is still there afterwards.
bool TrashOrRemove(const std::string& path);

// Removes a folder with everything below it without following links (a link
// is removed itself); true when nothing is left.
bool RemoveTree(const std::string& path);

}  // namespace zelmora
