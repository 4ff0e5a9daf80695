// The root folder the file commands work below, opened from the root path
// as they get it. A task list opens it once for each Execute call unless the
// run gave it the one it opened (TTaskList::SetRoot); a command executed
// outside a list opens it itself (tasks/command_context.h). Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/root_folder.h"

namespace zelmora {

// The root folder of `root_path` (Windows-1250), opened now. Never null;
// check Ok().
std::shared_ptr<const RootFolder> OpenProjectRoot(const std::string& root_path);

}  // namespace zelmora
