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
  for (const auto& [path, pending] : pending_) {
    auto [it, first] = flushed.try_emplace(pending.Device, false);
    if (!first) continue;
    int error = SyncFileSystem(FolderOf(path));
    if (error == ENOENT || error == ENOTDIR)
      flushed.erase(it);  // try again with the next file of this device
    else
      it->second = error == 0;
  }
  for (const auto& [path, pending] : pending_) {
    auto it = flushed.find(pending.Device);
    if (it != flushed.end() && it->second) SetModificationTime(path, pending.Modified);
  }
  pending_.clear();
}

void SetTimeWhenDurable(const std::string& path, dev_t device, time_t modified) {
  if (TFileTimeBatch* batch = current_batch) {
    batch->pending_[path] = {device, modified};
    return;
  }
  TFileTimeBatch single;
  SetTimeWhenDurable(path, device, modified);
}

void ForgetTime(const std::string& path) {
  if (TFileTimeBatch* batch = current_batch) batch->pending_.erase(path);
}

}  // namespace zelmora
