#include "tasks/file_times.h"

#include <errno.h>

#include "platform/file_ops.h"

namespace zelmora {

namespace {
thread_local TFileTimeBatch* current_batch = nullptr;
}  // namespace

TFileTimeBatch::TFileTimeBatch() {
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
    const std::string& path = pending_[i].Path;
    size_t slash = path.rfind('/');
    std::string_view folder = slash == std::string::npos ? std::string_view(".")
                              : slash == 0               ? std::string_view("/")
                                                         : std::string_view(path).substr(0, slash);
    if (runs.empty() || runs.back().Folder != folder) runs.push_back({std::string(folder), i, i});
    runs.back().End = i + 1;
  }
  return runs;
}

void TFileTimeBatch::SetTimes(const FolderRun& run) const {
  // The folder is looked up once for all its files.
  int folder = OpenFolder(run.Folder);
  for (size_t i = run.Begin; i < run.End; ++i) {
    const Pending& entry = pending_[i];
    if (entry.Forgotten) continue;
    if (folder >= 0)
      SetModificationTimeAt(folder, entry.Path.substr(entry.Path.rfind('/') + 1), entry.Modified);
    else
      SetModificationTime(entry.Path, entry.Modified);
  }
  if (folder >= 0) CloseFile(folder);
}

void TFileTimeBatch::Set(const std::string& path, time_t modified) {
  if (indexed_) {
    auto [it, added] = index_.try_emplace(path, pending_.size());
    if (!added) {
      pending_[it->second].Forgotten = true;
      it->second = pending_.size();
    }
  }
  pending_.push_back({path, modified, false});
}

void TFileTimeBatch::Forget(const std::string& path) {
  if (pending_.empty()) return;
  if (!indexed_) {
    // A file written twice keeps only its later time.
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].Forgotten) continue;
      auto [it, added] = index_.try_emplace(pending_[i].Path, i);
      if (!added) {
        pending_[it->second].Forgotten = true;
        it->second = i;
      }
    }
    indexed_ = true;
  }
  auto it = index_.find(path);
  if (it == index_.end()) return;
  pending_[it->second].Forgotten = true;
  index_.erase(it);
}

void SetTimeWhenDurable(const std::string& path, time_t modified) {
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
