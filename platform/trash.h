// Deleting a folder so that the deletion can be undone: the freedesktop.org
// trash, kept with descriptors. An entry on the file system of the home
// trash ($XDG_DATA_HOME/Trash) goes there; an entry on another file system
// goes to `.Trash-<uid>` at the top of its mount, which is used only when it
// is a real folder (never a link) owned by the user with mode 0700, and
// made so when missing. Every step below the mount's top, and below the
// home trash folder, is opened without following links, so nobody who can
// write the top folder can point the trash, or its purge, anywhere else.
// Where neither trash can be used (a file system that keeps none, such as a
// tmpfs; a `.Trash-<uid>` that is not the user's own), the entry is removed
// for good and the outcome says why, for the caller to report. The entry is
// given as a name in a folder reached below a project's root
// (platform/root_folder.h), never as a path that could be redirected on the
// way. Names are UTF-8. Thread-safe.
//
// An entry this module trashes carries a tag (a user extended attribute,
// where the file system keeps them), so that PurgeOwnTrash can tell it from
// what users trashed themselves; an untagged entry is never purged.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zelmora {

// Why an entry was removed for good instead of trashed.
enum class TrashFallback {
  None,                 // trashed, or nothing was there
  NoTrashOnFileSystem,  // a file system that keeps no trash (tmpfs, ramfs)
  TopTrashNotOwn,       // TopTrash is not a real folder of the user's with mode 0700
  TopTrashNotMade,      // TopTrash is missing and cannot be made (Error)
};

struct TrashOutcome {
  bool Gone = false;                                   // the entry is no longer there
  TrashFallback RemovedBecause = TrashFallback::None;  // set when removed for good
  std::string TopTrash;  // the mount's `.Trash-<uid>` (UTF-8) the fallback is about
  int Error = 0;         // errno: why TopTrash was not made, or why the entry stays
  std::string Cause;     // UTF-8 text of why the entry stays (when not Gone)
};

// Moves the entry `name` of the open folder `parent` to the trash; a link
// is removed itself, never what it points to. A mount point is left alone.
// Where no trash can be used (see above) the entry is removed with
// everything below it, never following links. A trash that can be used but
// fails (not writable, full) leaves the entry where it is.
TrashOutcome TrashOrRemove(int parent, const std::string& name);

// How long what TrashOrRemove put in a trash stays there.
inline constexpr std::chrono::hours kOwnTrashKept{30 * 24};

// Removes, from the home trash and from the `.Trash-<uid>` at the tops of
// the mounts holding `roots` (UTF-8 paths, reached as RootFolder reaches
// them), every tagged entry whose ".trashinfo" gives a DeletionDate older
// than `kept` (and not before 2020, when the clock was wrong), with its
// ".trashinfo". Only trash folders that pass the
// checks above are walked; nothing is made. Entries it cannot read or
// remove stay. Returns how many it removed.
int PurgeOwnTrash(const std::vector<std::string>& roots, std::chrono::seconds kept = kOwnTrashKept);

// The home trash folder ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash).
std::string HomeTrashPath();

// Removes the entry `name` of the open folder `parent` with everything below
// it without following links (a link is removed itself); true when nothing
// is left.
bool RemoveTree(int parent, const std::string& name);

}  // namespace zelmora
