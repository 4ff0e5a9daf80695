#include "tasks/target_path.h"

#include <string_view>

#include "platform/exception.h"

namespace zelmora {

std::string JoinRelative(const std::string& base, const std::string& relative) {
  std::string path = base;
  path.reserve(base.size() + relative.size());
  for (char c : relative) path += c == '\\' ? '/' : c;
  return path;
}

std::string ConfinedTarget(const std::string& root, const std::string& relative) {
  // An empty root would put the target at the top of the file system.
  bool allowed = !root.empty() && !relative.empty() && relative[0] == '\\' &&
                 relative.find('\0') == std::string::npos;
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
  if (!allowed || !names_something)
    throw Exception(Format("Nedozvoljena putanja '%s'", {relative}));
  return JoinRelative(root, relative);
}

}  // namespace zelmora
