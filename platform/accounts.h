// The accounts of the password database (local files and whatever else the
// system's name service lists). Thread-safe: the enumeration is serialised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelmora {

// The home folder of every account, as the database gives it (UTF-8), in
// database order; accounts without one are left out.
std::vector<std::string> AccountHomeFolders();

// The name of the account with that uid, or the uid in decimal when the
// database has none.
std::string AccountName(uint32_t uid);

}  // namespace zelmora
