// A project's folders and files as the reference server compares them: for
// each folder its sub-folders and its files in the order they were listed
// (or sent), each with its Windows-1250 name and snapshot time, and the
// index of its partner in the other side's tree once the two are paired.
// About 24 bytes an entry plus its name, where a file tree costs several
// times that; the names live in one arena that the tree owns. One tree
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

namespace zelmora {

struct CompactFile {
  std::string_view Name() const { return {name, size}; }

  const char* name = nullptr;  // in the tree's arena
  uint32_t size = 0;
  int32_t partner = -1;  // index among the partner folder's files; -1: none
  TDateTime time = 0;
};

struct CompactFolder {
  std::string_view Name() const { return {name, size}; }

  const char* name = nullptr;
  uint32_t size = 0;
  int32_t partner = -1;  // index among the partner folder's sub-folders
  TDateTime time = 0;
  std::vector<CompactFolder> folders;
  std::vector<CompactFile> files;
};

class CompactTree {
 public:
  CompactTree() = default;
  // Takes the folders apart without recursion: a snapshot from outside may
  // nest folders far deeper than any stack.
  ~CompactTree();
  CompactTree(const CompactTree&) = delete;
  CompactTree& operator=(const CompactTree&) = delete;

  CompactFolder& Root() { return root_; }
  const CompactFolder& Root() const { return root_; }

  // Copies the name into the arena and sets it on the entry.
  template <typename Entry>
  void Name(Entry& entry, std::string_view name) {
    entry.name = Store(name);
    entry.size = static_cast<uint32_t>(name.size());
  }

 private:
  const char* Store(std::string_view name);

  CompactFolder root_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_free_ = 0;  // bytes left at the end of the last block
  char* block_end_ = nullptr;
};

// Destroys the folder's contents without recursion (see ~CompactTree).
void DropContents(CompactFolder& folder);

// Pairs the entries of two trees by name, folder by folder below the two
// roots: an exact name first, then one that equals it ignoring letter case
// (Windows-1250 rules), one to one. Sets `partner` on both sides; entries
// below an unpaired folder keep -1.
void PairTrees(CompactTree& client, CompactTree& server);

}  // namespace zelmora
