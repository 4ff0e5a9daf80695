// Fuzz target: a relative path from the server's task list or "GetFile"
// line, as the commands take it (ConfinedTarget, PathBelowRoot,
// ReachTarget). The input is the path (Windows-1250).
//
// Checked for every input:
//  - the path is taken exactly when an independent reading of the rules
//    takes it: it begins with a backslash, holds no control byte (Cp1250IsControl), no
//    component (between backslashes or slashes) is "." or "..", and one
//    names something; a refusal is "Nedozvoljena putanja '...'" with every
//    control byte shown as '?';
//  - a path taken lands at the root followed by the path with '/' for '\';
//    below the root it is its non-empty components joined by '/', in UTF-8;
//  - reached from a real root that holds a link leading outside and one
//    leading to a folder inside, the folder opened is the root or lies
//    below it (by the kernel's name for the descriptor), or the path is
//    refused.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "tasks/open_project_root.h"
#include "tasks/target_path.h"
#include "testsupport/temp_folder.h"

namespace {

using namespace zelmora;

struct Fixture {
  Fixture() {
    std::filesystem::create_directories(root / "sub/deeper");
    testing::WriteFileBytes(root / "sub/a.txt", "a");
    std::filesystem::create_directory_symlink("/", root / "out");
    std::filesystem::create_directory_symlink("../..", root / "sub/up");
    std::filesystem::create_directory_symlink("sub", root / "in");
    real_root = std::filesystem::canonical(root.Path()).string();
    opened = OpenProjectRoot(Utf8ToCp1250(root.Path()).value());
  }
  testing::TempFolder root;
  std::string real_root;
  std::shared_ptr<const RootFolder> opened;
};

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Allowed(std::string_view path) {
  if (path.empty() || path[0] != '\\') return false;
  for (char c : path)
    if (Cp1250IsControl(static_cast<unsigned char>(c))) return false;
  bool names = false;
  for (std::string_view part : Components(path)) {
    if (part == "." || part == "..") return false;
    names = names || !part.empty();
  }
  return names;
}

bool IsRefusal(const Exception& error, std::string_view path) {
  std::string shown(path);
  for (char& c : shown)
    if (Cp1250IsControl(static_cast<unsigned char>(c))) c = '?';
  return error.Message() == "Nedozvoljena putanja '" + shown + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  const std::string relative(reinterpret_cast<const char*>(data), size);
  const std::string root = Utf8ToCp1250(fixture.root.Path()).value();

  std::string target;
  try {
    target = ConfinedTarget(root, relative);
  } catch (const Exception& error) {
    if (Allowed(relative) || !IsRefusal(error, relative)) std::abort();
    return 0;
  }
  if (!Allowed(relative)) std::abort();
  std::string expected = root;
  for (char c : relative) expected += c == '\\' ? '/' : c;
  if (target != expected) std::abort();

  std::string below;
  for (std::string_view part : Components(relative)) {
    if (part.empty()) continue;
    if (!below.empty()) below += '/';
    below += part;
  }
  if (PathBelowRoot(relative) != Cp1250ToUtf8(below)) std::abort();

  try {
    TReachedTarget reached = ReachTarget(fixture.opened, root, relative);
    if (reached.Folder.Get() >= 0) {
      std::string folder =
          std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(reached.Folder.Get()))
              .string();
      if (folder != fixture.real_root && !folder.starts_with(fixture.real_root + "/")) std::abort();
    }
  } catch (const Exception& error) {
    if (!IsRefusal(error, relative)) std::abort();
  }
  return 0;
}
