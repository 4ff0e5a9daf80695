// The project root that the file commands work below. A synchronisation run
// opens its project's root once, before the scan, and makes it current on
// its thread with TProjectRootScope while the task list runs; a command
// finds it by the root path it is given, so everything the run does lands
// below the folder the root led to when the run began. A command executed
// outside such a scope (or for another root path) opens the root itself.
// Scopes belong to the thread that made them and nest.
#pragma once

#include <memory>
#include <string>

#include "platform/root_folder.h"

namespace zelmora {

class TProjectRootScope {
 public:
  // `root_path` is the root path as the commands get it (Windows-1250).
  TProjectRootScope(std::string root_path, std::shared_ptr<const RootFolder> root);
  ~TProjectRootScope();
  TProjectRootScope(const TProjectRootScope&) = delete;
  TProjectRootScope& operator=(const TProjectRootScope&) = delete;

 private:
  friend std::shared_ptr<const RootFolder> ProjectRoot(const std::string& root_path);
  std::string root_path_;
  std::shared_ptr<const RootFolder> root_;
  TProjectRootScope* outer_;
};

// The root folder for `root_path` (Windows-1250): the innermost current
// scope's when it has that path, else one opened now. Never null; check Ok().
std::shared_ptr<const RootFolder> ProjectRoot(const std::string& root_path);

}  // namespace zelmora
