/*
 * Turns a folder on disk into plain values that a test can compare directly. The recursive walks
 * record paths relative to the root, so two trees in different places compare equal when their
 * contents match. They give an empty result for a missing root, whereas EntryNames has no such
 * check.
 */
#include "testsupport/folder_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/temp_file.h"
#include "testsupport/temp_folder.h"

namespace zelmora::testing {

namespace fs = std::filesystem;

Tree ReadTree(const std::string& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).string();
    // A folder "a" holding "b.txt" gives two entries, "a" and "a/b.txt", so an empty folder still
    // differs from a missing one.
    tree[relative] = entry.is_directory() ? "<dir>" : ReadFileBytes(entry.path().string());
  }
  return tree;
}

Times ReadTimes(const std::string& root) {
  Times times;
  if (!fs::exists(root)) return times;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // A folder's own time changes whenever an entry is added or removed in it, so it is left out.
    if (entry.is_directory()) continue;
    struct stat st;
    if (::stat(entry.path().c_str(), &st) == 0)
      times[fs::relative(entry.path(), root).string()] = st.st_mtime;
  }
  return times;
}

std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator promises no order, so the names are sorted to make comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TemporaryFilesBelow(const std::string& root) {
  std::vector<std::string> found;
  if (!fs::exists(root)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory() || !IsTemporaryFileName(entry.path().filename().string())) continue;
    const int folder = ::open(entry.path().parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (IsLeftTemporaryFile(folder, entry.path().filename().string()))
      found.push_back(fs::relative(entry.path(), root).string());
    if (folder >= 0) ::close(folder);
  }
  return found;
}

void SetModified(const std::string& path, time_t seconds) {
  // The first element is the access time, the second the modification time; zero nanoseconds match
  // the whole seconds of ReadTimes.
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace zelmora::testing
