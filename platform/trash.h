// Deleting a folder so that the deletion can be undone: the freedesktop.org
// trash through GIO, falling back to removing the folder for good where the
// file system has no trash (a system-internal mount such as a tmpfs, or no
// usable home folder). The entry is given as a name in a folder reached
// below a project's root (platform/root_folder.h), never as a path that
// could be redirected on the way. Names are UTF-8. Thread-safe.
#pragma once

#include <string>

namespace zelmora {

class RootFolder;

// Moves the entry `name` of the open folder `parent` (a folder below
// `root`, or the root itself) to the trash; a link is removed itself, never
// what it points to. Where trashing is not supported the entry is removed
// with everything below it, never following links. Returns false when the
// entry is still there afterwards.
bool TrashOrRemove(const RootFolder& root, int parent, const std::string& name);

// Removes the entry `name` of the open folder `parent` with everything below
// it without following links (a link is removed itself); true when nothing
// is left.
bool RemoveTree(int parent, const std::string& name);

}  // namespace zelmora
