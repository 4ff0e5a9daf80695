/*
 * Guards one list of projects with lock_, which each method holds for its whole body. Readers get
 * copies, so no reference into items_ outlives the lock. The lock spans a single call: an index
 * taken from Count() may be out of range by the time Items() or SetPath() runs, while All() gives
 * one consistent snapshot.
 */
#include "core/projects.h"

#include "platform/exception.h"

namespace zelmora {

void TzeProjectList::Clear() {
  std::lock_guard guard(lock_);
  items_.clear();
}

void TzeProjectList::Add(TzeProject project) {
  std::lock_guard guard(lock_);
  items_.push_back(std::move(project));
}

int TzeProjectList::Count() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(items_.size());
}

TzeProject TzeProjectList::Items(int index) const {
  std::lock_guard guard(lock_);
  // Checked under the same lock as the access, so the index stays valid until the copy is made.
  if (index < 0 || index >= static_cast<int>(items_.size()))
    throw Exception(Format("List index out of bounds (%d)", {index}));
  return items_[static_cast<size_t>(index)];
}

void TzeProjectList::SetPath(int index, std::string path) {
  std::lock_guard guard(lock_);
  if (index < 0 || index >= static_cast<int>(items_.size()))
    throw Exception(Format("List index out of bounds (%d)", {index}));
  items_[static_cast<size_t>(index)].Path = std::move(path);
}

void TzeProjectList::Replace(std::vector<TzeProject> items) {
  std::lock_guard guard(lock_);
  items_ = std::move(items);
}

std::vector<TzeProject> TzeProjectList::All() const {
  std::lock_guard guard(lock_);
  return items_;
}

}  // namespace zelmora
