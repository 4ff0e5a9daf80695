#include "tools/sync-server/compact_tree.h"

#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "platform/cp1250.h"
#include "platform/exception.h"

namespace zelmora {

namespace {

constexpr size_t kBlockSize = 256 * 1024;

// Partners are found by name within one pair of folders: `Entry` is a
// CompactFile or a CompactFolder.
template <typename Entry>
void Match(std::vector<Entry>& client, std::vector<Entry>& server) {
  if (client.empty() || server.empty()) return;
  // Exact names first, so that "a.txt" and "A.TXT" on a case-sensitive
  // client each find their own partner when the server has both.
  std::unordered_map<std::string_view, int32_t> exact;
  exact.reserve(server.size());
  for (size_t j = server.size(); j-- > 0;) exact[server[j].Name()] = static_cast<int32_t>(j);
  bool unmatched = false;
  for (size_t i = 0; i < client.size(); ++i) {
    auto it = exact.find(client[i].Name());
    if (it != exact.end() && server[static_cast<size_t>(it->second)].partner < 0) {
      client[i].partner = it->second;
      server[static_cast<size_t>(it->second)].partner = static_cast<int32_t>(i);
    } else {
      unmatched = true;
    }
  }
  if (!unmatched) return;
  std::unordered_multimap<std::string, int32_t> folded;
  for (size_t j = 0; j < server.size(); ++j) {
    if (server[j].partner < 0)
      folded.emplace(Cp1250UpperCase(server[j].Name()), static_cast<int32_t>(j));
  }
  if (folded.empty()) return;
  for (size_t i = 0; i < client.size(); ++i) {
    if (client[i].partner >= 0) continue;
    auto it = folded.find(Cp1250UpperCase(client[i].Name()));
    if (it == folded.end()) continue;
    client[i].partner = it->second;
    server[static_cast<size_t>(it->second)].partner = static_cast<int32_t>(i);
    folded.erase(it);
  }
}

// Recursion follows paired folders only, so its depth is the server's own
// (a disk path's), whatever a snapshot holds.
void PairFolders(CompactFolder& client, CompactFolder& server) {
  Match(client.files, server.files);
  Match(client.folders, server.folders);
  for (CompactFolder& sub : client.folders) {
    if (sub.partner >= 0) PairFolders(sub, server.folders[static_cast<size_t>(sub.partner)]);
  }
}

}  // namespace

void DropContents(CompactFolder& folder) {
  std::vector<CompactFolder> pending;
  pending.swap(folder.folders);
  folder.files.clear();
  while (!pending.empty()) {
    CompactFolder next = std::move(pending.back());
    pending.pop_back();
    for (CompactFolder& sub : next.folders) pending.push_back(std::move(sub));
  }
}

CompactTree::~CompactTree() { DropContents(root_); }

const char* CompactTree::Store(std::string_view name) {
  if (name.size() > std::numeric_limits<uint32_t>::max()) throw Exception("Name too long");
  if (name.empty()) return "";
  if (name.size() > kBlockSize / 4) {
    // A long name gets a block of its own; the current block stays in use.
    blocks_.push_back(std::make_unique<char[]>(name.size()));
    std::memcpy(blocks_.back().get(), name.data(), name.size());
    return blocks_.back().get();
  }
  if (block_free_ < name.size()) {
    blocks_.push_back(std::make_unique<char[]>(kBlockSize));
    block_end_ = blocks_.back().get() + kBlockSize;
    block_free_ = kBlockSize;
  }
  char* stored = block_end_ - block_free_;
  std::memcpy(stored, name.data(), name.size());
  block_free_ -= name.size();
  return stored;
}

void PairTrees(CompactTree& client, CompactTree& server) {
  PairFolders(client.Root(), server.Root());
}

}  // namespace zelmora
