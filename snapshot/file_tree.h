// The in-memory file tree of a project folder: directories and files, each
// with a name and a local modification time. A synchronisation run creates an
// empty root, the loader fills it from the disk and writes it as snapshot XML,
// and the run destroys the whole tree. Names are unique per directory,
// separately for sub-directories and for files, ignoring letter case (checked
// when an entry is attached). Not thread-safe: one tree belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/exception.h"

namespace zelmora {

class EDuplicateDirectoryName : public Exception {
 public:
  using Exception::Exception;
};

class EDuplicateFileName : public Exception {
 public:
  using Exception::Exception;
};

class TDirectory;

// Base of every entry; never instantiated on its own.
class TBaseFile {
 public:
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  TDateTime DateModified() const { return date_modified_; }
  const std::string& Name() const { return name_; }
  TDirectory* Parent() const { return parent_; }

  void SetName(std::string_view name);  // stored unchanged
  void SetDateModified(TDateTime value) { date_modified_ = value; }

  // The parent's full path, a backslash unless that already ends with one,
  // then the name; without a parent, the name alone.
  virtual std::string FullPath() const = 0;

 protected:
  explicit TBaseFile(bool is_directory) : is_directory_(is_directory) {}
  std::string JoinedPath() const;

 private:
  friend class TDirectory;

  TDateTime date_modified_ = 0;
  std::string name_;
  TDirectory* parent_ = nullptr;  // not owning; the directory whose list holds us
  const bool is_directory_;
};

class TFile : public TBaseFile {
 public:
  // With a parent, attaches itself at once (with its still empty name);
  // raises EDuplicateFileName when the parent already has an unnamed file.
  explicit TFile(TDirectory* parent = nullptr);
  // Leaves the parent's list first.
  ~TFile() override;
  std::string FullPath() const override { return JoinedPath(); }
};

class TDirectory : public TBaseFile {
 public:
  // With a parent, attaches itself at once (with its still empty name) and
  // raises EDuplicateDirectoryName when the parent already has an unnamed
  // sub-directory. Without one it is a root named "\".
  explicit TDirectory(TDirectory* parent = nullptr);
  // Leaves the parent's list, then destroys its files and sub-directories.
  ~TDirectory() override;

  // Attach an entry (nullptr does nothing); raise the duplicate errors
  // "Direktorij već sadrži direktorij '%s'" / "Direktorij već sadrži datoteku
  // '%s'" when a sibling of the same kind has the entry's name (ignoring case).
  void AddDirectory(TDirectory* directory);
  void AddFile(TFile* file);

  bool HasDirectory(std::string_view name) const;
  bool HasFile(std::string_view name) const;

  int32_t DirectoryCount() const { return static_cast<int32_t>(directories_.size()); }
  int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }
  // Raise "List index out of bounds (%d)" outside 0 .. count-1.
  TDirectory* Directory(int32_t index) const;
  TFile* File(int32_t index) const;

  void ClearDirectories();  // destroys the sub-directories, first to last
  void ClearFiles();        // destroys the files, first to last
  void Clear();             // both; own name, time and parent unchanged

  std::string FullPath() const override { return JoinedPath(); }

 private:
  friend class TBaseFile;
  friend class TFile;

  void Detach(TBaseFile* entry);
  void CountUnnamed(const TBaseFile& entry, int32_t delta);
  template <typename Entry>
  void DestroyAll(std::vector<Entry*>& entries);

  std::vector<TDirectory*> directories_;  // owned
  std::vector<TFile*> files_;             // owned
  // Entries whose name is still empty. A scan attaches every entry before it
  // names it, so the duplicate check for an empty name is answered from
  // these counts instead of a walk over all siblings.
  int32_t unnamed_directories_ = 0;
  int32_t unnamed_files_ = 0;
};

}  // namespace zelmora
