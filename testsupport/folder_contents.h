// Descriptions of a folder for tests that compare what a synchronisation
// left on disk: every entry with its bytes, every file with its time, the
// temporary files left behind; and setting a file's time. Plain functions,
// any thread.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace zelmora::testing {

// Relative path (UTF-8, '/') → what is there: "<dir>" for a folder, else the
// file's bytes. Empty when `root` does not exist.
using Tree = std::map<std::string, std::string>;
// Relative path of each file → its modification time in whole seconds.
using Times = std::map<std::string, time_t>;

Tree ReadTree(const std::string& root);
Times ReadTimes(const std::string& root);
// The names of the entries of one folder, sorted.
std::vector<std::string> EntryNames(const std::string& folder);
// Every temporary file of ours (".zelmora-XXXXXX.tmp" with our tag) below
// root (relative paths); a user's file of that name is not one.
std::vector<std::string> TemporaryFilesBelow(const std::string& root);
// Sets the modification time (the access time stays); a failure fails the
// current test.
void SetModified(const std::string& path, time_t seconds);

}  // namespace zelmora::testing
