// Creating one folder level (the parent must exist). Path in UTF-8.
// Thread-safe.
#pragma once

#include <string>

namespace zelmora {

// mkdir with mode 0777 (less the umask); false with errno set on failure.
bool MakeDirectory(const std::string& path);

}  // namespace zelmora
