#include "tasks/file_times.h"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>

#include "platform/file_ops.h"
#include "platform/root_folder.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {
// Long paths fill a batch before its count does.
constexpr size_t kPathBytes = 8 * 1024 * 1024;
constexpr size_t kReserveAt = 1024;
}  // namespace

UniqueFd TFileTimeBatch::OpenRunFolder(const FolderRun& run) {
  return run.Root->Open(run.Folder, O_RDONLY | O_DIRECTORY);
}

TFileTimeBatch::TFileTimeBatch(TFileTimeZone zone, size_t limit)
    : zone_(zone), limit_(limit > 0 ? limit : 1) {}

TFileTimeBatch::~TFileTimeBatch() { Commit(); }

void TFileTimeBatch::Commit() {
  // Each file system is flushed once, through the first folder found on it.
  // A file lies on its folder's file system, so one look-up per folder finds
  // the file system of all its files. A folder that is gone (a later task
  // removed it) has no file left to set.
  std::vector<FolderRun> runs = FolderRuns();
  std::unordered_map<dev_t, bool> flushed;
  for (FolderRun& run : runs) {
    UniqueFd folder = OpenRunFolder(run);
    dev_t device;
    if (folder.Get() < 0 || !DeviceOf(folder.Get(), device)) continue;
    auto [it, first] = flushed.try_emplace(device, false);
    if (first) it->second = SyncFileSystem(folder.Get()) == 0;
    run.Durable = it->second;
  }
  // Opened again rather than kept: a run may touch more folders than a
  // process may hold descriptors.
  for (const FolderRun& run : runs) {
    if (run.Durable) SetTimes(run, OpenRunFolder(run).Get());
  }
  pending_.clear();
  paths_.clear();
  roots_.clear();
  index_.clear();
  indexed_ = false;
}

std::vector<TFileTimeBatch::FolderRun> TFileTimeBatch::FolderRuns() const {
  std::vector<FolderRun> runs;
  for (size_t i = 0; i < pending_.size(); ++i) {
    const Pending& entry = pending_[i];
    const std::string_view path = PathOf(entry);
    const size_t slash = path.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const RootFolder* root = &RootOf(entry);
    if (runs.empty() || runs.back().Root != root || runs.back().Folder != folder)
      runs.push_back({root, std::string(folder), i, i});
    runs.back().End = i + 1;
  }
  return runs;
}

void TFileTimeBatch::SetTimes(const FolderRun& run, int folder) const {
  if (folder < 0) return;  // removed since the flush
  for (size_t i = run.Begin; i < run.End; ++i) {
    const Pending& entry = pending_[i];
    if (entry.Forgotten) continue;
    const std::string_view path = PathOf(entry);
    SetModificationTimeAt(folder, std::string(path.substr(path.rfind('/') + 1)), entry.Modified);
  }
}

std::string TFileTimeBatch::Key(const RootFolder& root, std::string_view path) {
  // One batch normally holds one root; the descriptor tells roots apart.
  std::string key = std::to_string(root.Fd());
  key += ':';
  key += path;
  return key;
}

std::string_view TFileTimeBatch::PathOf(const Pending& entry) const {
  return std::string_view(paths_).substr(entry.PathAt, entry.PathSize);
}

void TFileTimeBatch::Index(size_t position) {
  // A file written twice keeps only its later time.
  const Pending& entry = pending_[position];
  auto [it, added] = index_.try_emplace(Key(RootOf(entry), PathOf(entry)), position);
  if (!added) {
    pending_[it->second].Forgotten = true;
    it->second = position;
  }
}

void TFileTimeBatch::SetTimeWhenDurable(const std::shared_ptr<const RootFolder>& root,
                                        const std::string& path, TDateTime modified) {
  // A run's files share one root; a root may appear more than once here,
  // since roots are told apart by what they are, not by their place.
  if (roots_.empty() || roots_.back() != root) roots_.push_back(root);
  if (pending_.size() == kReserveAt) {
    // A batch this long is likely to fill: room for all of it at once, since
    // growing by copies would hold the old and the new arrays together.
    // Pages are taken as they fill. A batch of one file reserves nothing.
    pending_.reserve(limit_);
    paths_.reserve(std::min(kPathBytes, limit_ * 64));
  }
  pending_.push_back({static_cast<uint32_t>(paths_.size()), static_cast<uint32_t>(path.size()),
                      static_cast<uint32_t>(roots_.size() - 1), zone_.ToUtc(modified), false});
  paths_ += path;
  if (indexed_) Index(pending_.size() - 1);
  if (pending_.size() >= limit_ || paths_.size() >= kPathBytes) Commit();
}

void TFileTimeBatch::ForgetTime(const RootFolder& root, const std::string& path) {
  if (pending_.empty()) return;
  if (!indexed_) {
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (!pending_[i].Forgotten) Index(i);
    }
    indexed_ = true;
  }
  auto it = index_.find(Key(root, path));
  if (it == index_.end()) return;
  pending_[it->second].Forgotten = true;
  index_.erase(it);
}

}  // namespace zelmora
