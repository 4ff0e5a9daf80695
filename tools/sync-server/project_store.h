// The reference server's projects: every sub-folder of its root folder is a
// project of that name. Looks projects and files up by the Windows-1250
// names and backslash paths of the wire, ignoring letter case where the
// exact spelling is not on disk, and refuses every path that could leave the
// project: each file is opened below the project folder's descriptor
// (platform/root_folder.h), so no step of it, links included, leads outside.
// Read-only; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace zelmora {

class RootFolder;

class ProjectStore {
 public:
  // `root` in Windows-1250 (the system's text), as the loader takes paths.
  explicit ProjectStore(std::string root) : root_(std::move(root)) {}

  // The project's folder (Windows-1250 path), or nullopt for a name that is
  // no sub-folder of the root (a link leading outside it included) or could
  // name something else: "..", "a/b", a name the protocol cannot carry.
  std::optional<std::string> FindProject(std::string_view name) const;

  enum class Lookup { Found, NotFound, Refused };
  // Opens the regular file `relative` ("\docs\a.txt") below the project's
  // folder: the exact spelling first (clients normally ask with the server's
  // own), then one that equals it ignoring case, step by step. Refused: the
  // path does not begin with a backslash, has an empty, "." or ".."
  // component, one that holds '/', or one the protocol cannot carry
  // (IsCarriedName), or a step of it leads outside the folder.
  Lookup OpenFile(const RootFolder& project, std::string_view relative, UniqueFd& file,
                  uint64_t& size) const;

 private:
  std::string root_;
};

// True for a name that can only mean an entry of its own folder and that
// the protocol can carry.
bool IsPlainName(std::string_view name);

}  // namespace zelmora
