#include "tasks/target_path.h"

#include <errno.h>

#include <string_view>

#include "platform/cp1250.h"
#include "platform/exception.h"

namespace zelmora {

namespace {

bool HoldsControlByte(std::string_view text) {
  for (char c : text)
    if (Cp1250IsControl(static_cast<unsigned char>(c))) return true;
  return false;
}

[[noreturn]] void Refuse(const std::string& relative) {
  // A control byte is shown as '?': a line break would split the entry in
  // the logs.
  std::string shown = relative;
  for (char& c : shown)
    if (Cp1250IsControl(static_cast<unsigned char>(c))) c = '?';
  throw Exception(Format("Nedozvoljena putanja '%s'", {shown}));
}

}  // namespace

std::string JoinRelative(const std::string& base, const std::string& relative) {
  std::string path = base;
  path.reserve(base.size() + relative.size());
  for (char c : relative) path += c == '\\' ? '/' : c;
  return path;
}

std::string ConfinedTarget(const std::string& root, const std::string& relative) {
  // An empty root would put the target at the top of the file system.
  // A byte below 32 (NUL, a line break) cannot travel in a "GetFile" line
  // (the server would answer for another name) nor come back in a snapshot;
  // DEL and the bytes that stand for C1 controls would put a control
  // character into a name on disk, which the scan leaves out.
  bool allowed =
      !root.empty() && !relative.empty() && relative[0] == '\\' && !HoldsControlByte(relative);
  bool names_something = false;
  size_t start = 1;
  while (allowed && start <= relative.size()) {
    size_t end = relative.find_first_of("\\/", start);
    if (end == std::string::npos) end = relative.size();
    std::string_view part(relative.data() + start, end - start);
    if (part == "." || part == "..") allowed = false;
    if (!part.empty()) names_something = true;
    start = end + 1;
  }
  if (!allowed || !names_something) Refuse(relative);
  return JoinRelative(root, relative);
}

std::string PathBelowRoot(const std::string& relative) {
  // Empty steps (doubled or trailing separators) are dropped, so that a
  // file has one spelling.
  std::string path;
  path.reserve(relative.size());
  for (char c : relative) {
    bool separator = c == '\\' || c == '/';
    if (!separator)
      path += c;
    else if (!path.empty() && path.back() != '/')
      path += '/';
  }
  if (!path.empty() && path.back() == '/') path.pop_back();
  return Cp1250ToUtf8(path);
}

TReachedTarget ReachTarget(const std::shared_ptr<const RootFolder>& folder, const std::string& root,
                           const std::string& relative) {
  ConfinedTarget(root, relative);
  TReachedTarget target;
  target.Root = folder;
  target.Relative = PathBelowRoot(relative);
  target.Folder = target.Root->OpenParent(target.Relative, target.Name);
  if (target.Folder.Get() < 0) {
    target.Error = errno;
    if (LeavesRoot(target.Error)) Refuse(relative);
  }
  return target;
}

}  // namespace zelmora
