// Where a relative path from the server lands: the project's root folder
// followed by the relative path, its backslashes turned into '/'. The path
// must begin with a backslash and name something below the root through
// plain names only: no "." or ".." component, no control byte (below 32:
// NUL, tab, a line break, which no request line could name; DEL and the
// Windows-1250 bytes that stand for C1 controls, Cp1250IsControl), not the
// root itself. Anything else raises "Nedozvoljena putanja '%s'" with the
// relative path (a control byte shown as '?'), before the caller fetches or
// touches anything.
//
// The target is then reached from the root's descriptor (the one the task
// list opened, tasks/command_context.h): its folder is opened with every
// step kept below the root, links included, and the command works on the last name in that
// folder, which is never followed. A link that leads outside the root, on
// any step to the folder, raises the same message. Text is Windows-1250.
// Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/root_folder.h"
#include "platform/unique_fd.h"

namespace zelmora {

// Root + relative path with '/' separators (Windows-1250).
std::string ConfinedTarget(const std::string& root, const std::string& relative);
// Base + relative path with '/' separators, without the checks (for a local
// content source, whose relative path was checked with its target).
std::string JoinRelative(const std::string& base, const std::string& relative);
// A checked relative path as the root's descriptor takes it: UTF-8, '/'
// separators, no leading '/'.
std::string PathBelowRoot(const std::string& relative);

// A target opened as far as its folder.
struct TReachedTarget {
  std::shared_ptr<const RootFolder> Root;
  std::string Relative;  // below the root (UTF-8)
  std::string Name;      // the last name (UTF-8)
  UniqueFd Folder;       // O_PATH; -1 when the folder cannot be opened
  int Error = 0;         // why not (errno value)
};

// ConfinedTarget's checks against `root`, then the target's folder opened
// below `folder`, the root folder opened for `root`; raises "Nedozvoljena
// putanja '%s'" when a step would leave it.
TReachedTarget ReachTarget(const std::shared_ptr<const RootFolder>& folder, const std::string& root,
                           const std::string& relative);

}  // namespace zelmora
