// A temporary file beside a target file, written through a buffer and then
// put in the target's place in one step, so that the target is either the
// old file or the whole new one, never a truncated one. Where the file
// system allows it the file has no name until then (O_TMPFILE) and a crash
// leaves nothing behind; otherwise, and for the moment of replacing an
// existing target, it is named ".zelmora-XXXXXX.tmp" and, where the file
// system keeps user extended attributes, tagged as ours, so that a stray one
// is told from a user's file of the same name (which is never ours to
// delete); the tag is taken off before the file takes the target's name.
// Unless Commit succeeded, the destructor removes it. The
// folder is given as a descriptor (see platform/root_folder.h) and every
// step is taken relative to it, so the file lands in the folder that was
// reached, whatever happens to the path meanwhile. One object belongs to
// one thread. Names are UTF-8.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace zelmora {

// True for a name that TemporaryFile gives its files (".zelmora-" followed
// by six letters or digits and ".tmp"). A name alone proves nothing: users
// and servers may have files called so.
bool IsTemporaryFileName(std::string_view name);

// True when the entry `name` of the open folder `folder` (O_PATH will do) is
// a named temporary file of ours that was never put in place: the name has
// that form and the file carries our tag. False for anything else, a link
// of that name and any file that cannot be opened or read included, so a
// false answer is the safe one (the file is kept). On a file system without
// user extended attributes nothing is tagged and this is always false.
bool IsLeftTemporaryFile(int folder, const std::string& name);

class TemporaryFile {
 public:
  // Creates the file in the open folder `folder` (default rights), which
  // must stay open until Commit; on failure Ok() is false and Error() holds
  // the errno value.
  explicit TemporaryFile(int folder);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool Ok() const { return fd_.Get() >= 0 && error_ == 0; }
  int Error() const { return error_; }

  // Buffered; the first failure is kept in Error() and later writes do
  // nothing.
  void Write(const char* data, size_t size);
  // Flushes the file and puts it in place of the folder's entry `name`
  // (replacing a file or link of that name, never following one), then
  // closes it. Returns 0 or the errno value (the first
  // write failure included); on failure the temporary file is removed and
  // the target is left as it was.
  int Commit(const std::string& name);

 private:
  void Flush();
  void Discard();
  void OpenNamed();  // sets fd_ and name_, or leaves fd_ empty with errno set
  std::string NewName() const;
  void CommitUnnamed(const std::string& name);

  void Written(size_t count);

  void Tag();
  int Untag();

  int folder_;
  std::string name_;     // empty while the file has no name
  bool tagged_ = false;  // carries the tag now
  UniqueFd fd_;
  uint64_t written_ = 0;         // bytes handed to the file system so far
  uint64_t writeback_from_ = 0;  // where the next early write-back starts
  int error_ = 0;
  char* buffer_ = nullptr;
  size_t used_ = 0;
};

}  // namespace zelmora
