// Creating one folder level (the parent must exist) and opening exactly the
// folder that was created, for changes that belong only on a new folder.
// Path in UTF-8. Thread-safe.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace zelmora {

// mkdir of the last level with mode 0777 (less the umask), relative to a
// descriptor of the parent; then that entry opened with O_DIRECTORY and
// O_NOFOLLOW into `folder`. False with errno set when the folder was not
// created here (it exists already, as a folder, a file or a link; the parent
// is missing) or cannot be opened as a folder; `folder` then holds nothing.
bool MakeAndOpenDirectory(const std::string& path, UniqueFd& folder);

}  // namespace zelmora
