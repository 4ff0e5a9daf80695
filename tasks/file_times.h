// Modification times of written files, set only once their contents are on
// disk. The server compares the times of a snapshot with its own: a file
// whose time says it is current is never fetched again. After a power cut,
// a file written shortly before could be short or empty on disk while its
// time, had it been set, would already claim it is current, and no later run
// would repair it. One fsync per file would cost too much on a run of many
// small files, so the times are collected in a batch instead: when the batch
// ends, each file system that holds a written file is flushed once (syncfs),
// and only then are the times set. A batch holds at most `limit` files
// (an entry of 24 bytes and the path's bytes each) and 8 MiB of paths: when
// it is full it commits what it holds and goes on, so that a run of a
// million files does not hold a million entries. A file whose time was
// never set keeps the fresh time of its writing, which the server sees as
// different from its own, so a later run fetches it again: a crash costs a
// download, never data.
//
// Files are named by their project's root folder and their path below it,
// and reached from the root's descriptor when the times are set, so a time
// never lands outside the root, nor on what a link points to.
//
// The times come as the local times of the task list and are converted to
// UTC with the batch's zone: a run's batch has the run's (see
// platform/file_time_zone.h), so that a time set and then scanned reads
// back as it was sent.
//
// A batch is used by one thread: a task list makes one for each Execute call
// (on the synchronisation run's thread) and lends it to the commands it
// executes (tasks/command_context.h); a command executed outside a list
// makes its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_time_zone.h"
#include "platform/unique_fd.h"

namespace zelmora {

class RootFolder;

class TFileTimeBatch {
 public:
  static constexpr size_t kDefaultLimit = 131072;
  explicit TFileTimeBatch(TFileTimeZone zone = TFileTimeZone::Current(),
                          size_t limit = kDefaultLimit);
  // Commit().
  ~TFileTimeBatch();
  TFileTimeBatch(const TFileTimeBatch&) = delete;
  TFileTimeBatch& operator=(const TFileTimeBatch&) = delete;

  // Flushes the file systems of the collected files, then sets their times.
  // Files on a file system whose flush failed keep their fresh times.
  void Commit();

  // The file at `path` below `root` (UTF-8, '/' separators), just written,
  // is to get the local modification time `modified` (whole seconds), set
  // when the batch commits.
  void SetTimeWhenDurable(const std::shared_ptr<const RootFolder>& root, const std::string& path,
                          TDateTime modified);
  // The file at `path` below `root` was rewritten without a time, or
  // deleted: a time still pending for it must not be applied.
  void ForgetTime(const RootFolder& root, const std::string& path);

 private:
  // Compact, since a batch holds many: the root as an index into roots_,
  // the path below it (UTF-8) as a place in paths_.
  struct Pending {
    uint32_t PathAt;  // paths_ holds at most kPathBytes and one path more
    uint32_t PathSize;
    uint32_t Root;
    time_t Modified;
    bool Forgotten;
  };
  // Files of one folder that follow each other in pending_.
  struct FolderRun {
    const RootFolder* Root;
    std::string Folder;  // below the root
    size_t Begin, End;
    bool Durable = false;
  };
  static std::string Key(const RootFolder& root, std::string_view path);
  std::string_view PathOf(const Pending& entry) const;
  const RootFolder& RootOf(const Pending& entry) const { return *roots_[entry.Root]; }
  // Enters pending_[position] in index_, retiring an earlier entry of its path.
  void Index(size_t position);
  std::vector<FolderRun> FolderRuns() const;
  static UniqueFd OpenRunFolder(const FolderRun& run);
  void SetTimes(const FolderRun& run, int folder) const;

  TFileTimeZone zone_;
  size_t limit_;
  // In the order the files were written, so that files of one folder follow
  // each other when the times are set.
  std::vector<Pending> pending_;
  std::string paths_;
  std::vector<std::shared_ptr<const RootFolder>> roots_;
  // Root and path (Key) → position in pending_. Built only once a time has to be looked up
  // (a file rewritten or deleted after it got one, which a server's usual
  // order never asks for), then kept up to date.
  std::unordered_map<std::string, size_t> index_;
  bool indexed_ = false;
};

}  // namespace zelmora
