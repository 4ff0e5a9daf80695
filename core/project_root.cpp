#include "core/project_root.h"

#include <string_view>
#include <vector>

#include "platform/accounts.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/resolve_path.h"

namespace zelmora {

namespace {

// Nothing inside these may be a project root.
constexpr std::string_view kSystemFolders[] = {"/bin",   "/boot", "/dev",   "/etc",  "/lib",
                                               "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                               "/sbin",  "/sys",  "/usr"};
// These themselves may not; a folder inside them may ("/opt/tumel").
constexpr std::string_view kSharedFolders[] = {"/var", "/home", "/opt", "/srv",
                                               "/mnt", "/media", "/tmp", "/root"};

bool IsOrIsInside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// Each folder as written and as its links resolve now (a /home that is a link
// to /data/home forbids /data/home too).
std::vector<std::string> BothForms(const std::vector<std::string>& folders) {
  std::vector<std::string> forms;
  for (const std::string& folder : folders) {
    if (folder.empty() || folder[0] != '/') continue;
    forms.push_back(LexicalPath(folder));
    forms.push_back(ResolvePath(folder));
  }
  return forms;
}

bool IsForbidden(const std::string& path) {
  if (path.empty() || path[0] != '/') return true;
  const std::string candidates[] = {LexicalPath(path), ResolvePath(path)};
  std::vector<std::string> system(std::begin(kSystemFolders), std::end(kSystemFolders));
  std::vector<std::string> exact(std::begin(kSharedFolders), std::end(kSharedFolders));
  exact.push_back("/");
  for (std::string& home : AccountHomeFolders()) exact.push_back(std::move(home));
  const std::vector<std::string> system_forms = BothForms(system);
  const std::vector<std::string> exact_forms = BothForms(exact);
  for (const std::string& candidate : candidates) {
    for (const std::string& folder : system_forms) {
      if (IsOrIsInside(candidate, folder)) return true;
    }
    for (const std::string& folder : exact_forms) {
      if (candidate == folder) return true;
    }
  }
  return false;
}

}  // namespace

bool MayBeProjectRoot(const std::string& disk_path) { return !IsForbidden(disk_path); }

void CheckProjectRoot(const std::string& path) {
  if (IsForbidden(Cp1250ToUtf8(path))) {
    throw Exception(Format("Nedozvoljena putanja '%s'", {path}));
  }
}

bool SameProjectRoot(const std::string& a, const std::string& b) {
  std::string utf8_a = Cp1250ToUtf8(a), utf8_b = Cp1250ToUtf8(b);
  if (utf8_a.empty() || utf8_a[0] != '/' || utf8_b.empty() || utf8_b[0] != '/') return a == b;
  return ResolvePath(utf8_a) == ResolvePath(utf8_b);
}

}  // namespace zelmora
