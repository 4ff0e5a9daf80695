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
  // Each device is flushed once, through the folder of any of its files that
  // still exists (a later task may have removed some of them).
  std::unordered_map<dev_t, bool> flushed;
  for (const Pending& entry : pending_) {
    if (entry.Forgotten) continue;
    auto [it, first] = flushed.try_emplace(entry.Device, false);
    if (!first) continue;
    int error = SyncFileSystem(FolderOf(entry.Path));
    if (error == ENOENT || error == ENOTDIR)
      flushed.erase(it);  // try again with the next file of this device
    else
      it->second = error == 0;
  }
  SetTimes(flushed);
  pending_.clear();
  index_.clear();
  indexed_ = false;
}

void TFileTimeBatch::SetTimes(const std::unordered_map<dev_t, bool>& flushed) const {
  // Files of one folder come one after the other: the folder is looked up
  // once for all of them.
  std::string folder;
  int folder_fd = -1;
  for (const Pending& entry : pending_) {
    if (entry.Forgotten) continue;
    auto it = flushed.find(entry.Device);
    if (it == flushed.end() || !it->second) continue;
    size_t slash = entry.Path.rfind('/');
    if (slash == std::string::npos) {
      SetModificationTime(entry.Path, entry.Modified);
      continue;
    }
    if (folder_fd < 0 || entry.Path.compare(0, slash, folder) != 0 || folder.size() != slash) {
      if (folder_fd >= 0) CloseFile(folder_fd);
      folder.assign(entry.Path, 0, slash);
      folder_fd = OpenFolder(folder.empty() ? "/" : folder);
    }
    if (folder_fd >= 0)
      SetModificationTimeAt(folder_fd, entry.Path.substr(slash + 1), entry.Modified);
    else
      SetModificationTime(entry.Path, entry.Modified);
  }
  if (folder_fd >= 0) CloseFile(folder_fd);
}

void TFileTimeBatch::Set(const std::string& path, dev_t device, time_t modified) {
  if (indexed_) {
    auto [it, added] = index_.try_emplace(path, pending_.size());
    if (!added) {
      pending_[it->second].Forgotten = true;
      it->second = pending_.size();
    }
  }
  pending_.push_back({path, device, modified, false});
}

void TFileTimeBatch::Forget(const std::string& path) {
  if (pending_.empty()) return;
  if (!indexed_) {
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (!pending_[i].Forgotten) index_[pending_[i].Path] = i;
    }
    indexed_ = true;
  }
  auto it = index_.find(path);
  if (it == index_.end()) return;
  pending_[it->second].Forgotten = true;
  index_.erase(it);
}

void SetTimeWhenDurable(const std::string& path, dev_t device, time_t modified) {
  if (TFileTimeBatch* batch = current_batch) {
    batch->Set(path, device, modified);
    return;
  }
  TFileTimeBatch single;
  SetTimeWhenDurable(path, device, modified);
}

void ForgetTime(const std::string& path) {
  if (TFileTimeBatch* batch = current_batch) batch->Forget(path);
}

}  // namespace zelmora
