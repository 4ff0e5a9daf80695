/*
 * Keeps a tree in which a directory owns its entries through two lists of raw pointers and each
 * attached entry points back to its parent. Attaching checks the name against the siblings,
 * appends the entry and sets that pointer; an entry's destructor undoes this through Detach.
 * Attaching, renaming and removing also keep the parent's counts of unnamed entries in step,
 * because the duplicate check for an empty name relies on them alone.
 */
#include "snapshot/file_tree.h"

#include <algorithm>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"

namespace zelmora {

namespace {

[[noreturn]] void ListIndexError(int32_t index) {
  throw Exception(Format("List index out of bounds (%d)", {index}));
}

template <typename Entry>
bool HasName(const std::vector<Entry*>& entries, int32_t unnamed, std::string_view name) {
  if (name.empty()) return unnamed > 0;
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Entry* e) { return SameText(e->Name(), name); });
}

}  // namespace

// Just a change between empty and non-empty moves the parent's count: "" to "a" lowers it, "a" to
// "b" leaves it. Siblings are not compared here; that happens on attaching.
void TBaseFile::SetName(std::string_view name) {
  bool was_empty = name_.empty();
  name_.assign(name);
  if (parent_ && was_empty != name_.empty()) parent_->CountUnnamed(*this, was_empty ? -1 : 1);
}

std::string TBaseFile::JoinedPath() const {
  if (!parent_) return name_;
  std::string path = parent_->FullPath();
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + name_;
}

// If AddFile throws, this destructor never runs and the parent has not listed the file, so nothing
// needs undoing.
TFile::TFile(TDirectory* parent) : TBaseFile(false) {
  if (parent) parent->AddFile(this);
}

TFile::~TFile() {
  if (Parent()) Parent()->Detach(this);
}

TDirectory::TDirectory(TDirectory* parent) : TBaseFile(true) {
  if (parent)
    parent->AddDirectory(this);
  else
    SetName("\\");
}

TDirectory::~TDirectory() {
  // Skipped when the parent destroys this directory through DestroyAll, which has already cleared
  // the parent pointer.
  if (Parent()) Parent()->Detach(this);
  ClearFiles();
  ClearDirectories();
}

void TDirectory::AddDirectory(TDirectory* directory) {
  if (!directory) return;
  // Checked before anything changes, so a refusal leaves the list and the entry as they were and
  // ownership with the caller.
  if (HasDirectory(directory->Name()))
    throw EDuplicateDirectoryName(
        Format("Direktorij već sadrži direktorij '%s'"_cp1250, {directory->Name()}));
  directories_.push_back(directory);
  directory->parent_ = this;
  // SetName counts only for an entry that has a parent, so a name still empty on attaching is
  // counted here.
  if (directory->Name().empty()) CountUnnamed(*directory, 1);
}

void TDirectory::AddFile(TFile* file) {
  if (!file) return;
  if (HasFile(file->Name()))
    throw EDuplicateFileName(Format("Direktorij već sadrži datoteku '%s'"_cp1250, {file->Name()}));
  files_.push_back(file);
  file->parent_ = this;
  if (file->Name().empty()) CountUnnamed(*file, 1);
}

bool TDirectory::HasDirectory(std::string_view name) const {
  return HasName(directories_, unnamed_directories_, name);
}

bool TDirectory::HasFile(std::string_view name) const {
  return HasName(files_, unnamed_files_, name);
}

TDirectory* TDirectory::Directory(int32_t index) const {
  if (index < 0 || index >= DirectoryCount()) ListIndexError(index);
  return directories_[static_cast<size_t>(index)];
}

TFile* TDirectory::File(int32_t index) const {
  if (index < 0 || index >= FileCount()) ListIndexError(index);
  return files_[static_cast<size_t>(index)];
}

// Destroys the entries first to last. The list is taken over first, so that
// no entry's destructor has to search it (a flat folder of many files would
// otherwise cost quadratic time) and the directory never holds a destroyed
// entry.
template <typename Entry>
void TDirectory::DestroyAll(std::vector<Entry*>& entries) {
  std::vector<Entry*> taken;
  taken.swap(entries);
  for (Entry* e : taken) {
    // With the parent pointer cleared, the entry's destructor will not call Detach, so the count
    // is lowered here, while the name still exists.
    if (e->Name().empty()) CountUnnamed(*e, -1);
    e->parent_ = nullptr;
    delete e;
  }
}

void TDirectory::ClearDirectories() { DestroyAll(directories_); }
void TDirectory::ClearFiles() { DestroyAll(files_); }

void TDirectory::Clear() {
  ClearDirectories();
  ClearFiles();
}

// Unlinks the entry without deleting it; its own destructor is the caller. The search is linear,
// and erasing moves later siblings down by one index.
void TDirectory::Detach(TBaseFile* entry) {
  if (entry->Name().empty()) CountUnnamed(*entry, -1);
  if (entry->is_directory_) {
    auto it = std::find(directories_.begin(), directories_.end(), entry);
    if (it != directories_.end()) directories_.erase(it);
  } else {
    auto it = std::find(files_.begin(), files_.end(), entry);
    if (it != files_.end()) files_.erase(it);
  }
  entry->parent_ = nullptr;
}

void TDirectory::CountUnnamed(const TBaseFile& entry, int32_t delta) {
  (entry.is_directory_ ? unnamed_directories_ : unnamed_files_) += delta;
}

}  // namespace zelmora
