#include "platform/make_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace zelmora {

bool MakeAndOpenDirectory(const std::string& path, UniqueFd& folder) {
  folder = UniqueFd();
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  std::string parent_path = slash == std::string::npos ? "." : trimmed.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty()) {
    errno = EEXIST;  // "/" itself
    return false;
  }
  UniqueFd parent(::open(parent_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent.Get() < 0) return false;
  if (::mkdirat(parent.Get(), name.c_str(), 0777) != 0) return false;
  // The same parent descriptor and no link followed: if the new entry was
  // swapped for a link in between, the open fails instead of following it.
  UniqueFd created(
      ::openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (created.Get() < 0) return false;
  folder = std::move(created);
  return true;
}

}  // namespace zelmora
