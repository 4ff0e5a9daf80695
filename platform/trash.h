// Deleting a folder so that the deletion can be undone: the freedesktop.org
// trash through GIO, falling back to removing the folder for good where the
// file system has no trash (a system-internal mount such as a tmpfs, or no
// usable home folder). The entry is given as a name in a folder reached
// below a project's root (platform/root_folder.h), never as a path that
// could be redirected on the way. Names are UTF-8. Thread-safe.
//
// A folder this module trashes carries a tag (a user extended attribute,
// where the file system keeps them), so that PurgeOwnTrash can tell it from
// what users trashed themselves; an untagged entry is never purged.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zelmora {

class RootFolder;

// Moves the entry `name` of the open folder `parent` (a folder below
// `root`, or the root itself) to the trash; a link is removed itself, never
// what it points to. Where trashing is not supported the entry is removed
// with everything below it, never following links. Returns false when the
// entry is still there afterwards, with the reason (UTF-8) in `cause` when
// one is given.
bool TrashOrRemove(const RootFolder& root, int parent, const std::string& name,
                   std::string* cause = nullptr);

// How long what TrashOrRemove put in a trash stays there.
inline constexpr std::chrono::hours kOwnTrashKept{30 * 24};

// Removes, from the home trash and from the trashes at the tops of the mounts
// holding `roots` (UTF-8 paths), every tagged entry whose ".trashinfo" gives
// a DeletionDate older than `kept`, with its ".trashinfo". Entries it cannot
// read or remove stay. Returns how many it removed.
int PurgeOwnTrash(const std::vector<std::string>& roots, std::chrono::seconds kept = kOwnTrashKept);

// The home trash folder ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash).
std::string HomeTrashPath();

// Removes the entry `name` of the open folder `parent` with everything below
// it without following links (a link is removed itself); true when nothing
// is left.
bool RemoveTree(int parent, const std::string& name);

}  // namespace zelmora
