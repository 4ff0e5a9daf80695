/*
 * Judges from its path whether a folder may be a project root, and turns a refused walk into an
 * exception. Both path checks end in IsForbidden, which compares the path, as written and as its
 * links resolve, with the forbidden folders in the same two forms. CheckRootReached tests no path
 * itself: it reads the outcome that the RootFolder already holds.
 */
#include "core/project_root.h"

#include <string_view>
#include <vector>

#include "platform/accounts.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/resolve_path.h"
#include "platform/root_folder.h"

namespace zelmora {

namespace {

// Nothing inside these may be a project root.
constexpr std::string_view kSystemFolders[] = {
    "/bin",     "/boot",      "/dev",     "/etc",       "/lib",      "/lib32",      "/lib64",
    "/libx32",  "/proc",      "/run",     "/sbin",      "/sys",      "/usr",        "/root",
    "/var/lib", "/var/spool", "/var/log", "/var/cache", "/var/mail", "/var/backups"};
// These themselves may not; a folder inside them may ("/opt/tumel").
constexpr std::string_view kSharedFolders[] = {"/var", "/home",  "/opt", "/srv",
                                               "/mnt", "/media", "/tmp"};

// The '/' required after the prefix keeps siblings apart: "/usr/share" is inside "/usr", but
// "/usrlocal" is not. `folder` must therefore have no trailing slash.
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
    // An empty or relative entry is dropped, so it forbids nothing.
    if (folder.empty() || folder[0] != '/') continue;
    forms.push_back(LexicalPath(folder));
    forms.push_back(ResolvePath(folder));
  }
  return forms;
}

// A component such as ".ssh" or ".config": a program's or a user's own
// settings, keys and state, never a folder to mirror.
bool HasHiddenComponent(const std::string& path) { return path.find("/.") != std::string::npos; }

bool IsForbidden(const std::string& path) {
  if (path.empty() || path[0] != '/') return true;
  const std::string candidates[] = {LexicalPath(path), ResolvePath(path)};
  std::vector<std::string> system(std::begin(kSystemFolders), std::end(kSystemFolders));
  std::vector<std::string> exact(std::begin(kSharedFolders), std::end(kSharedFolders));
  // Matched exactly, so that "/" is refused without refusing every absolute path.
  exact.push_back("/");
  for (std::string& home : AccountHomeFolders()) exact.push_back(std::move(home));
  const std::vector<std::string> system_forms = BothForms(system);
  const std::vector<std::string> exact_forms = BothForms(exact);
  // One forbidden form is enough: "/opt/tumel/../../proc/p" is caught as "/proc/p", and a link to
  // /var by its resolved form.
  for (const std::string& candidate : candidates) {
    // Tested on the candidates, not on `path`: the search for "/." would also match a "." or ".."
    // component that LexicalPath takes out.
    if (HasHiddenComponent(candidate)) return true;
    for (const std::string& folder : system_forms) {
      if (IsOrIsInside(candidate, folder)) return true;
    }
    for (const std::string& folder : exact_forms) {
      if (candidate == folder) return true;
    }
  }
  return false;
}

std::string RefusalText(const ChaseRefusal& refusal) {
  // The component is converted because the message around it is Windows-1250; the lossy conversion
  // gives up exact characters, so the result is for reading, not for opening the folder.
  const std::string component = Utf8ToCp1250Lossy(refusal.Component);
  if (refusal.Why == ChaseRefusal::Kind::WritableFolder) {
    return Format("Poveznica '%s' je u mapi u koju ne piše samo root (vlasnik %d)"_cp1250,
                  {component, static_cast<long long>(refusal.FolderOwner)});
  }
  return Format("'%s' (vlasnik %d) je u mapi drugog korisnika (vlasnik %d)",
                {component, static_cast<long long>(refusal.ComponentOwner),
                 static_cast<long long>(refusal.FolderOwner)});
}

}  // namespace

RefusedRoot::RefusedRoot(const std::string& path, std::string detail)
    : Exception(Format("Nedozvoljena putanja '%s'", {path})), detail_(std::move(detail)) {}

void CheckRootReached(const std::string& path, const RootFolder& root) {
  if (root.Refused()) throw RefusedRoot(path, RefusalText(root.Refusal()));
}

bool MayBeProjectRoot(const std::string& disk_path) { return !IsForbidden(disk_path); }

void CheckProjectRoot(const std::string& path) {
  // Only the test uses the UTF-8 form; the message keeps the bytes of `path`.
  if (IsForbidden(Cp1250ToUtf8(path))) {
    throw Exception(Format("Nedozvoljena putanja '%s'", {path}));
  }
}

}  // namespace zelmora
