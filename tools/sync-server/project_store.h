// The reference server's projects: every sub-folder of its root folder is a
// project of that name. Looks projects and files up by the Windows-1250
// names and backslash paths of the wire, ignoring letter case where the
// exact spelling is not on disk, and refuses every path that could leave the
// project. Read-only; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

class ProjectStore {
 public:
  // `root` in Windows-1250 (the system's text), as the loader takes paths.
  explicit ProjectStore(std::string root) : root_(std::move(root)) {}

  // The project's folder (Windows-1250 path), or nullopt for a name that is
  // no sub-folder of the root (or could name something else: "..", "a/b").
  std::optional<std::string> FindProject(std::string_view name) const;

  enum class Lookup { Found, NotFound, Refused };
  // The UTF-8 disk path of the file `relative` ("\docs\a.txt") inside the
  // project folder. Refused: the path does not begin with a backslash, or
  // has an empty, "." or ".." component, or one that holds '/' or NUL.
  Lookup FindFile(const std::string& project_folder, std::string_view relative,
                  std::string& disk_path) const;
  // The UTF-8 disk path of `relative` as it is spelled, without looking at
  // the disk: the first try of a look-up (clients normally ask with the
  // server's own spelling). Refused as FindFile refuses.
  Lookup ExactPath(const std::string& project_folder, std::string_view relative,
                   std::string& disk_path) const;

 private:
  std::string root_;
};

// True for a name that can only mean an entry of its own folder.
bool IsPlainName(std::string_view name);

}  // namespace zelmora
