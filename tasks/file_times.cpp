#include "tasks/file_times.h"

#include <errno.h>
#include <fcntl.h>

#include "platform/file_ops.h"
#include "platform/root_folder.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {
thread_local TFileTimeBatch* current_batch = nullptr;
}  // namespace

UniqueFd TFileTimeBatch::OpenRunFolder(const FolderRun& run) {
  return run.Root->Open(run.Folder, O_RDONLY | O_DIRECTORY);
}

TFileTimeBatch::TFileTimeBatch(TFileTimeZone zone, size_t limit)
    : zone_(zone), limit_(limit > 0 ? limit : 1) {
  if (current_batch) return;
  current_batch = this;
  active_ = true;
}

TFileTimeBatch::~TFileTimeBatch() {
  if (!active_) return;
  Commit();
  current_batch = nullptr;
}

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
  index_.clear();
  indexed_ = false;
}

std::vector<TFileTimeBatch::FolderRun> TFileTimeBatch::FolderRuns() const {
  std::vector<FolderRun> runs;
  for (size_t i = 0; i < pending_.size(); ++i) {
    const Pending& entry = pending_[i];
    size_t slash = entry.Path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : entry.Path.substr(0, slash);
    if (runs.empty() || runs.back().Root != entry.Root.get() || runs.back().Folder != folder)
      runs.push_back({entry.Root.get(), std::move(folder), i, i});
    runs.back().End = i + 1;
  }
  return runs;
}

void TFileTimeBatch::SetTimes(const FolderRun& run, int folder) const {
  if (folder < 0) return;  // removed since the flush
  for (size_t i = run.Begin; i < run.End; ++i) {
    const Pending& entry = pending_[i];
    if (!entry.Forgotten)
      SetModificationTimeAt(folder, entry.Path.substr(entry.Path.rfind('/') + 1), entry.Modified);
  }
}

std::string TFileTimeBatch::Key(const RootFolder& root, const std::string& path) {
  // One batch normally holds one root; the descriptor tells roots apart.
  return std::to_string(root.Fd()) + ':' + path;
}

void TFileTimeBatch::Index(size_t position) {
  // A file written twice keeps only its later time.
  const Pending& entry = pending_[position];
  auto [it, added] = index_.try_emplace(Key(*entry.Root, entry.Path), position);
  if (!added) {
    pending_[it->second].Forgotten = true;
    it->second = position;
  }
}

void TFileTimeBatch::Set(const std::shared_ptr<const RootFolder>& root, const std::string& path,
                         TDateTime modified) {
  pending_.push_back({root, path, zone_.ToUtc(modified), false});
  if (indexed_) Index(pending_.size() - 1);
  if (pending_.size() >= limit_) Commit();
}

void TFileTimeBatch::Forget(const RootFolder& root, const std::string& path) {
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

void SetTimeWhenDurable(const std::shared_ptr<const RootFolder>& root, const std::string& path,
                        TDateTime modified) {
  if (TFileTimeBatch* batch = current_batch) {
    batch->Set(root, path, modified);
    return;
  }
  TFileTimeBatch single;
  SetTimeWhenDurable(root, path, modified);
}

void ForgetTime(const RootFolder& root, const std::string& path) {
  if (TFileTimeBatch* batch = current_batch) batch->Forget(root, path);
}

}  // namespace zelmora
