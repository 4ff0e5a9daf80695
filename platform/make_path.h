// Creating a folder together with every missing parent folder (the run
// makes sure a project's root folder exists before its tasks run). Paths
// are UTF-8. Thread-safe.
#pragma once

#include <string>

namespace zelmora {

// 0 when the folder exists afterwards, else the errno value.
int MakePath(const std::string& path);

}  // namespace zelmora
