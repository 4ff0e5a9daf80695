/*
 * Rewrites a path without links, "." or "..". Resolve moves parts from a pending queue to a
 * finished list, and a link's target goes back to the front of the queue, so its parts are walked
 * like any others. After the first failed look-up the rest is handled as text, which is all that
 * LexicalPath ever does.
 */
#include "platform/resolve_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace zelmora {

namespace {

// The kernel's own limit on links followed in one look-up.
constexpr int kMaxLinks = 40;

std::deque<std::string> Parts(const std::string& path) {
  std::deque<std::string> parts;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) parts.emplace_back(path, begin, end - begin);
    begin = end + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

std::string Resolve(const std::string& path, bool follow_disk) {
  std::deque<std::string> pending = Parts(path);
  std::vector<std::string> done;
  bool missing = !follow_disk;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Links walked so far are already replaced, so this leaves the target's folder, not the
      // link's. At the root there is nothing to drop and ".." has no effect.
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(std::move(part));
    if (missing) continue;
    std::string here = Join(done);
    struct stat st;
    if (::lstat(here.c_str(), &st) != 0) {
      // Stays set for the rest of the walk, even if a later ".." steps back to a folder that
      // exists.
      missing = true;  // missing, not a folder on the way, or not to be looked at
      continue;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    std::string target(4096, '\0');
    ssize_t n = ::readlink(here.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size() || ++links > kMaxLinks) {
      missing = true;  // a loop or an unreadable link: nothing can be made through it
      continue;
    }
    target.resize(static_cast<size_t>(n));
    // A relative target starts in the link's folder, so only the link's name goes. For "/t/l/b"
    // with l leading to "a", done becomes "t" and pending "a", "b".
    done.pop_back();
    if (!target.empty() && target[0] == '/') done.clear();
    std::deque<std::string> inserted = Parts(target);
    pending.insert(pending.begin(), inserted.begin(), inserted.end());
  }
  return Join(done);
}

}  // namespace

std::string ResolvePath(const std::string& path) { return Resolve(path, true); }

std::string LexicalPath(const std::string& path) { return Resolve(path, false); }

}  // namespace zelmora
