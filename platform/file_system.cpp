#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/safe_chase.h"

namespace zelmora {

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsNonDirectoryEntryAt(int folder, const std::string& name) {
  struct stat st;
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

bool LeadsToDirectoryAt(int folder, const std::string& name) {
  struct stat st;
  return ::fstatat(folder, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int MakeDirectoryAt(int folder, const std::string& name) {
  return ::mkdirat(folder, name.c_str(), 0777) == 0 ? 0 : errno;
}

int MakeAndOpenDirectory(const std::string& path, UniqueFd& folder) {
  folder = UniqueFd();
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  std::string parent_path =
      slash == std::string::npos ? "." : trimmed.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty()) return EEXIST;  // "/" itself
  // Reached as a project root is (platform/safe_chase.h): never made in
  // another user's folder through a link.
  UniqueFd parent;
  ChaseRefusal refusal;
  if (int error = ChaseFolder(parent_path, false, parent, refusal)) return error;
  if (::mkdirat(parent.Get(), name.c_str(), 0777) != 0) return errno;
  // The same parent descriptor and no link followed: if the new entry was
  // swapped for a link in between, the open fails instead of following it.
  UniqueFd created(
      ::openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (created.Get() < 0) return errno;
  folder = std::move(created);
  return 0;
}

}  // namespace zelmora
