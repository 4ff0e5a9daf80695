#include "platform/safe_chase.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace zelmora {

namespace {

// Root's objects, and those of the user the program runs as, are trusted
// both ways: they may lead anywhere, and anyone's folder may hold them
// (folders the daemon made itself).
bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// With the program running as user 1000, a step from 1001 to 1002 counts, but 1001 to 1001, 0 to
// 1001 or 1001 to 1000 does not.
bool OtherUsers(uid_t from, uid_t to) { return !Trusted(from) && !Trusted(to) && from != to; }

// An untrusted owner counts whatever the mode bits say, since an owner can change them.
bool OthersMayWrite(const struct stat& folder) {
  return !Trusted(folder.st_uid) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The components of `path` in order, empty ones and "." left out.
void PushFront(std::deque<std::string>& todo, const std::string& path) {
  // Collected apart and inserted as a block to keep their order: "a/./b" before a waiting "c"
  // gives a, b, c.
  std::deque<std::string> parts;
  for (size_t at = 0; at < path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

std::string Join(const std::string& walked, const std::string& name) {
  return walked == "/" ? "/" + name : walked + "/" + name;
}

// Serves messages only, so it works on text: "/a/b" gives "/a", "/a" gives "/", and "." gives
// "./..", which grows to "./../..".
std::string Up(const std::string& walked) {
  const size_t slash = walked.rfind('/');
  if (walked == "/" || slash == 0) return "/";
  if (slash == std::string::npos || walked.compare(slash + 1, std::string::npos, "..") == 0)
    return Join(walked, "..");
  return walked.substr(0, slash);
}

int Refuse(ChaseRefusal& refusal, ChaseRefusal::Kind why, std::string component,
           const struct stat& folder, const struct stat& child) {
  refusal.Why = why;
  refusal.Component = std::move(component);
  refusal.FolderOwner = folder.st_uid;
  refusal.ComponentOwner = child.st_uid;
  return ENOLINK;
}

int OpenStart(bool absolute, UniqueFd& fd, struct stat& st) {
  fd = UniqueFd(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) return errno;
  return 0;
}

}  // namespace

int ChaseFolder(const std::string& path, bool make_missing, UniqueFd& folder, ChaseRefusal& refusal,
                mode_t make_mode) {
  folder = UniqueFd();
  refusal = ChaseRefusal();
  if (path.empty()) return ENOENT;
  UniqueFd fd;
  struct stat st;
  if (int error = OpenStart(path[0] == '/', fd, st)) return error;
  std::string walked = path[0] == '/' ? "/" : ".";
  std::deque<std::string> todo;
  PushFront(todo, path);
  int links = 0;
  bool made = false;  // the front component was just made by this walk
  while (!todo.empty()) {
    const std::string name = todo.front();
    const bool up = name == "..";
    const std::string component = up ? Up(walked) : Join(walked, name);
    // With O_PATH, O_NOFOLLOW opens a link itself, so the checks below and the reading of its
    // target concern one object, even if the name is swapped meanwhile.
    UniqueFd child(::openat(fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (child.Get() < 0) {
      const int error = errno;
      // If the name is missing again right after being made, the walk gives up instead of looping.
      if (error != ENOENT || !make_missing || up || made) return error;
      // EEXIST means someone else made it first; the next round opens it and checks it like any
      // other entry.
      if (::mkdirat(fd.Get(), name.c_str(), make_mode) != 0 && errno != EEXIST) return errno;
      made = true;
      continue;
    }
    made = false;
    todo.pop_front();
    struct stat child_st;
    if (::fstat(child.Get(), &child_st) != 0) return errno;
    if (OtherUsers(st.st_uid, child_st.st_uid)) {
      return Refuse(refusal, ChaseRefusal::Kind::OtherUser, component, st, child_st);
    }
    if (S_ISLNK(child_st.st_mode)) {
      if (OthersMayWrite(st)) {
        return Refuse(refusal, ChaseRefusal::Kind::WritableFolder, component, st, child_st);
      }
      // Counted over the whole walk, so links that lead to each other end in ELOOP.
      if (++links > kMaxChaseLinks) return ELOOP;
      char target[PATH_MAX];
      // The link that was just tested, not whatever has its name now.
      const ssize_t length = ::readlinkat(child.Get(), "", target, sizeof target);
      if (length < 0) return errno;
      if (length == 0) return ENOENT;
      // A full buffer may hold a cut target, which would lead elsewhere.
      if (static_cast<size_t>(length) >= sizeof target) return ENAMETOOLONG;
      const std::string destination(target, static_cast<size_t>(length));
      // A relative target continues from fd, the folder holding the link.
      PushFront(todo, destination);
      if (destination[0] == '/') {
        if (int error = OpenStart(true, fd, st)) return error;
        walked = std::string(1, '/');  // not = "/": GCC 12 warns wrongly
      }
      continue;
    }
    if (!S_ISDIR(child_st.st_mode)) return ENOTDIR;
    fd = std::move(child);
    // The next owner check compares against this folder.
    st = child_st;
    walked = component;
  }
  // Handed over only after the last component passed; on an error the caller's descriptor stays
  // empty.
  folder = std::move(fd);
  return 0;
}

}  // namespace zelmora
