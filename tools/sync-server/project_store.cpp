#include "tools/sync-server/project_store.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/cp1250.h"

namespace zelmora {

namespace fs = std::filesystem;

namespace {

// The entry of the folder `folder` (UTF-8) whose name is `name`
// (Windows-1250): the exact spelling first, then any spelling that equals it
// ignoring case. Empty when there is none.
std::string FindEntry(const std::string& folder, std::string_view name) {
  std::string exact = Cp1250ToUtf8(name);
  std::error_code ec;
  if (fs::exists(fs::path(folder) / exact, ec)) return exact;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string disk_name = entry.path().filename().string();
    std::optional<std::string> text = Utf8ToCp1250(disk_name);
    if (text && SameText(*text, name)) return disk_name;
  }
  return {};
}

}  // namespace

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<std::string> ProjectStore::FindProject(std::string_view name) const {
  if (!IsPlainName(name)) return std::nullopt;
  std::string root = Cp1250ToUtf8(root_);
  std::string disk_name = FindEntry(root, name);
  std::error_code ec;
  if (disk_name.empty() || !fs::is_directory(fs::path(root) / disk_name, ec)) return std::nullopt;
  std::optional<std::string> text = Utf8ToCp1250(disk_name);
  if (!text) return std::nullopt;
  std::string folder = root_;
  return folder.append("/").append(*text);
}

namespace {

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

// The disk path of the names as they are spelled.
std::string JoinNames(const std::string& project_folder,
                      const std::vector<std::string_view>& names) {
  std::string path = Cp1250ToUtf8(project_folder);
  for (std::string_view name : names) path.append("/").append(Cp1250ToUtf8(name));
  return path;
}

}  // namespace

ProjectStore::Lookup ProjectStore::ExactPath(const std::string& project_folder,
                                             std::string_view relative,
                                             std::string& disk_path) const {
  std::vector<std::string_view> names;
  if (!SplitWirePath(relative, names)) return Lookup::Refused;
  disk_path = JoinNames(project_folder, names);
  return Lookup::Found;
}

ProjectStore::Lookup ProjectStore::FindFile(const std::string& project_folder,
                                            std::string_view relative,
                                            std::string& disk_path) const {
  std::vector<std::string_view> names;
  if (!SplitWirePath(relative, names)) return Lookup::Refused;

  std::string path = JoinNames(project_folder, names);
  std::error_code ec;
  if (fs::is_regular_file(fs::status(path, ec))) {
    disk_path = path;
    return Lookup::Found;
  }

  path = Cp1250ToUtf8(project_folder);
  for (std::string_view name : names) {
    if (!fs::is_directory(path, ec)) return Lookup::NotFound;
    std::string disk_name = FindEntry(path, name);
    if (disk_name.empty()) return Lookup::NotFound;
    path.append("/").append(disk_name);
  }
  if (!fs::is_regular_file(path, ec)) return Lookup::NotFound;
  disk_path = path;
  return Lookup::Found;
}

}  // namespace zelmora
