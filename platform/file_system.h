// Existence tests and folder creation. Paths are UTF-8 (the disk's encoding);
// `folder` arguments are open descriptors of a folder and `name` one path
// component in it, for callers that reached the folder once and must not
// follow a link in the entry's place (see platform/root_folder.h). Calls that
// can fail return 0 or the errno value; tests return false when they cannot
// tell. Thread-safe; no shared state.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace zelmora {

// A regular file (links followed).
bool FileExists(const std::string& path);
// Any entry at the path: a link is not followed, so a dangling one counts.
bool EntryExists(const std::string& path);
// A folder (links followed).
bool DirectoryExists(const std::string& path);
// True when `name` is an entry other than a folder (a link is such an entry).
bool IsNonDirectoryEntryAt(int folder, const std::string& name);
// True when `name` is a folder or a link that leads to one (the link is
// followed for the test only).
bool LeadsToDirectoryAt(int folder, const std::string& name);

// Creates one folder with default rights.
int MakeDirectoryAt(int folder, const std::string& name);
// mkdir of the last level only (the parent must exist, reached by
// ChaseFolder: ENOLINK when that walk is refused) with mode 0777 (less the
// umask), relative to a descriptor of the parent; then that entry opened
// with O_DIRECTORY and O_NOFOLLOW into `folder`, for changes that belong only
// on a folder this call has made. Fails (and `folder` holds nothing) when the
// folder was not created here (it exists already, as a folder, a file or a
// link; the parent is missing) or cannot be opened as a folder.
int MakeAndOpenDirectory(const std::string& path, UniqueFd& folder);

}  // namespace zelmora
