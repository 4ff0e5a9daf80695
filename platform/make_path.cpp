/*
 * Creates the missing folders, then checks that the path is a folder.
 */
#include "platform/make_path.h"

#include <filesystem>
#include <system_error>

namespace zelmora {

int MakePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return ec.value();
  // An error in this check also comes back as ENOTDIR.
  return std::filesystem::is_directory(path, ec) ? 0 : ENOTDIR;
}

}  // namespace zelmora
