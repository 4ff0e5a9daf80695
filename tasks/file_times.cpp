#include "tasks/file_times.h"

#include <errno.h>

#include "platform/file_ops.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {
thread_local TFileTimeBatch* current_batch = nullptr;
}  // namespace

TFileTimeBatch::TFileTimeBatch(TFileTimeZone zone) : zone_(zone) {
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
    dev_t device;
    if (!DeviceOf(run.Folder, device)) continue;
    auto [it, first] = flushed.try_emplace(device, false);
    if (first) {
      int error = SyncFileSystem(run.Folder);
      if (error == ENOENT || error == ENOTDIR) {
        flushed.erase(it);  // removed meanwhile: the next folder of this device flushes it
        continue;
      }
      it->second = error == 0;
    }
    run.Durable = it->second;
  }
  for (const FolderRun& run : runs) {
    if (run.Durable) SetTimes(run);
  }
  pending_.clear();
  index_.clear();
  indexed_ = false;
}

std::vector<TFileTimeBatch::FolderRun> TFileTimeBatch::FolderRuns() const {
  std::vector<FolderRun> runs;
  for (size_t i = 0; i < pending_.size(); ++i) {
    std::string folder = FolderOf(pending_[i].Path);
    if (runs.empty() || runs.back().Folder != folder) runs.push_back({std::move(folder), i, i});
    runs.back().End = i + 1;
  }
  return runs;
}

void TFileTimeBatch::SetTimes(const FolderRun& run) const {
  // The folder is looked up once for all its files.
  UniqueFd folder(OpenFolder(run.Folder));
  for (size_t i = run.Begin; i < run.End; ++i) {
    const Pending& entry = pending_[i];
    if (entry.Forgotten) continue;
    if (folder.Get() >= 0)
      SetModificationTimeAt(folder.Get(), entry.Path.substr(entry.Path.rfind('/') + 1),
                            entry.Modified);
    else
      SetModificationTime(entry.Path, entry.Modified);
  }
}

void TFileTimeBatch::Index(size_t position) {
  // A file written twice keeps only its later time.
  auto [it, added] = index_.try_emplace(pending_[position].Path, position);
  if (!added) {
    pending_[it->second].Forgotten = true;
    it->second = position;
  }
}

void TFileTimeBatch::Set(const std::string& path, TDateTime modified) {
  pending_.push_back({path, zone_.ToUtc(modified), false});
  if (indexed_) Index(pending_.size() - 1);
}

void TFileTimeBatch::Forget(const std::string& path) {
  if (pending_.empty()) return;
  if (!indexed_) {
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (!pending_[i].Forgotten) Index(i);
    }
    indexed_ = true;
  }
  auto it = index_.find(path);
  if (it == index_.end()) return;
  pending_[it->second].Forgotten = true;
  index_.erase(it);
}

void SetTimeWhenDurable(const std::string& path, TDateTime modified) {
  if (TFileTimeBatch* batch = current_batch) {
    batch->Set(path, modified);
    return;
  }
  TFileTimeBatch single;
  SetTimeWhenDurable(path, modified);
}

void ForgetTime(const std::string& path) {
  if (TFileTimeBatch* batch = current_batch) batch->Forget(path);
}

}  // namespace zelmora
