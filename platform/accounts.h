// The accounts of the password database (local files and whatever else the
// system's name service lists). Thread-safe: the enumeration is serialised.
#pragma once

#include <string>
#include <vector>

namespace zelmora {

// The home folder of every account, as the database gives it (UTF-8), in
// database order; accounts without one are left out.
std::vector<std::string> AccountHomeFolders();

}  // namespace zelmora
