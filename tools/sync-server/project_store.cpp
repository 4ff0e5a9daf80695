#include "tools/sync-server/project_store.h"

#include <errno.h>
#include <fcntl.h>

#include <vector>

#include "platform/cp1250.h"
#include "platform/dir_listing.h"
#include "platform/file_ops.h"
#include "platform/root_folder.h"
#include "snapshot/folder_walk.h"

namespace zelmora {

namespace {

// The entry of the folder `folder` (below `root`, UTF-8) whose name is
// `name` (Windows-1250) ignoring case: the exact spelling first. Empty when
// there is none, or when it is a link leading outside the root.
std::string FindEntry(const RootFolder& root, const std::string& folder, std::string_view name,
                      bool directory) {
  std::vector<DirListingEntry> entries;
  if (!ListDirectory(root, folder, entries)) return {};
  const DirListingEntry* found = nullptr;
  const std::string exact = Cp1250ToUtf8(name);
  for (const DirListingEntry& entry : entries) {
    if (entry.LeavesRoot || entry.IsDirectory != directory) continue;
    if (entry.Name == exact) return entry.Name;
    if (found) continue;
    std::optional<std::string> text = Utf8ToCp1250(entry.Name);
    if (text && SameText(*text, name)) found = &entry;
  }
  return found ? found->Name : std::string();
}

// The components of a wire path ("\docs\a.txt"); false when it is refused.
bool SplitWirePath(std::string_view relative, std::vector<std::string_view>& names) {
  if (relative.empty() || relative.front() != '\\') return false;
  relative.remove_prefix(1);
  for (;;) {
    size_t separator = relative.find('\\');
    names.push_back(relative.substr(0, separator));
    if (!IsPlainName(names.back())) return false;
    if (separator == std::string_view::npos) return true;
    relative.remove_prefix(separator + 1);
  }
}

// The file at `path` below the root, opened, when it is a regular file.
// Refused when a step leads outside the root. Opened without waiting, so
// that a FIFO in the project never holds the connection.
ProjectStore::Lookup OpenRegular(const RootFolder& root, const std::string& path, UniqueFd& file,
                                 uint64_t& size) {
  file = root.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (file.Get() < 0)
    return LeavesRoot(errno) ? ProjectStore::Lookup::Refused : ProjectStore::Lookup::NotFound;
  if (RegularFileSize(file.Get(), size)) return ProjectStore::Lookup::Found;
  file = UniqueFd();
  return ProjectStore::Lookup::NotFound;
}

}  // namespace

bool IsPlainName(std::string_view name) {
  return IsCarriedName(name) && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

std::optional<std::string> ProjectStore::FindProject(std::string_view name) const {
  if (!IsPlainName(name)) return std::nullopt;
  RootFolder root(Cp1250ToUtf8(root_));
  std::string disk_name = Cp1250ToUtf8(name);
  if (root.Open(disk_name, O_PATH | O_DIRECTORY).Get() < 0) {
    disk_name = FindEntry(root, {}, name, true);
    if (disk_name.empty()) return std::nullopt;
  }
  std::optional<std::string> text = Utf8ToCp1250(disk_name);
  if (!text) return std::nullopt;
  std::string folder = root_;
  return folder.append("/").append(*text);
}

ProjectStore::Lookup ProjectStore::OpenFile(const RootFolder& project, std::string_view relative,
                                            UniqueFd& file, uint64_t& size) const {
  std::vector<std::string_view> names;
  if (!SplitWirePath(relative, names)) return Lookup::Refused;
  std::string path;
  for (std::string_view name : names) {
    if (!path.empty()) path += '/';
    path += Cp1250ToUtf8(name);
  }
  Lookup exact = OpenRegular(project, path, file, size);
  if (exact != Lookup::NotFound) return exact;

  path.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string disk_name = FindEntry(project, path, names[i], i + 1 < names.size());
    if (disk_name.empty()) return Lookup::NotFound;
    if (!path.empty()) path += '/';
    path += disk_name;
  }
  return OpenRegular(project, path, file, size);
}

}  // namespace zelmora
