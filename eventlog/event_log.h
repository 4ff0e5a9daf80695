// The client module's in-memory event log: time-stamped message lines, newest
// first, never written to disk. Writers (the loop thread, HTTP threads) and
// readers (HTTP threads) are serialised by the log's one recursive lock; an
// enumerator holds that lock for its whole life. No other lock of the system
// is taken while it is held.
//
// The log keeps at most a bounded number of entries and of text bytes; past
// either bound the oldest entries are dropped a block at a time. Entries are
// stored in blocks shared with readers: a reader that took entries with
// Range keeps them (and their block) alive after they leave the log, and
// Items hands out a copy, so no entry a reader holds is ever freed under it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace zelmora {

// One entry; immutable once created.
class TtuEvent {
 public:
  TtuEvent(std::string text, TDateTime time) : Time(time), Text(std::move(text)) {}
  // "<display form of Time>  - <Text>"
  std::string DisplayText() const;

  const TDateTime Time;
  const std::string Text;
};

class TtuEventEnum;
class TtuEventLog;

// Entries added one after another, oldest first; a deque never moves its
// elements on push_back, so handles into a block stay valid while the block
// grows. Only the log's newest block grows, under the log's lock.
struct TtuEventBlock {
  int64_t first_number = 0;
  int64_t text_bytes = 0;
  std::deque<TtuEvent> entries;
};

// The entries a log kept at one moment (TtuEventLog::Snapshot), all of them
// readable however many are added or dropped afterwards: it shares the
// blocks that held them, so a dropped block lives on until the snapshot is
// gone. It must not outlive its log. One thread at a time.
class TtuEventSnapshot {
 public:
  // The entries of the moment are numbered FirstNumber() .. EndNumber()-1.
  int64_t FirstNumber() const { return first_number_; }
  int64_t EndNumber() const { return end_number_; }
  // Appends the entries numbered first .. end-1 (within the snapshot's) to
  // `out`, oldest first; takes the log's lock while it takes the handles.
  // Returns the number of the first entry appended (`end` when none is).
  int64_t Range(int64_t first, int64_t end,
                std::vector<std::shared_ptr<const TtuEvent>>& out) const;

 private:
  friend class TtuEventLog;
  explicit TtuEventSnapshot(const TtuEventLog& log) : log_(&log) {}

  const TtuEventLog* log_;
  std::vector<std::shared_ptr<const TtuEventBlock>> blocks_;  // oldest first
  int64_t first_number_ = 0;
  int64_t end_number_ = 0;
};

class TtuEventLog {
 public:
  // What the log keeps, whichever is reached first: this many entries, and
  // entries whose texts hold this many bytes in all.
  static constexpr int32_t kMaxEntries = 100'000;
  static constexpr int64_t kMaxTextBytes = int64_t{16} << 20;
  // Entries are dropped in blocks of about this fraction of either bound, so
  // that adding stays O(1) amortised and the log keeps at least
  // (kBlocks - 1) / kBlocks of its bounds once they are reached.
  static constexpr int32_t kBlocks = 16;

  TtuEventLog();
  // Smaller bounds, for tests; both must be positive.
  TtuEventLog(int32_t max_entries, int64_t max_text_bytes);
  ~TtuEventLog();
  TtuEventLog(const TtuEventLog&) = delete;
  TtuEventLog& operator=(const TtuEventLog&) = delete;

  // An entry's text holds at most this many bytes; a longer message is cut
  // and ends with an ellipsis, so that no message can pin megabytes for the
  // life of the process.
  static constexpr size_t kMaxTextLength = 4096;

  // Adds an entry stamped with the current local time, in front of all older
  // entries, and drops the oldest blocks while a bound is exceeded. O(1)
  // amortised.
  void Add(std::string_view text);
  // Entries kept now.
  int32_t Count() const;
  // Bytes of entry text kept now.
  int64_t TextBytes() const;
  // A copy of the entry at `index`; index 0 is the newest entry. Raises
  // Exception outside 0 .. Count()-1.
  TtuEvent Items(int32_t index) const;

  // Every entry ever added has a number, in the order of adding: the first
  // is 0. Kept entries are numbered FirstNumber() .. EndNumber()-1; numbers
  // never change, whatever is added or dropped later.
  int64_t FirstNumber() const;
  int64_t EndNumber() const;
  // Appends the kept entries numbered first .. end-1 to `out`, oldest first,
  // under the lock, which is released on return; the handles keep them
  // valid and readable without it. Numbers no longer (or not yet) kept are
  // left out. Returns the number of the first entry appended (`end` when
  // none is).
  int64_t Range(int64_t first, int64_t end,
                std::vector<std::shared_ptr<const TtuEvent>>& out) const;
  // The entries kept now, for a walk that must see them all while writers
  // go on (the event log page): the lock is held only while the snapshot is
  // taken and, by its Range, while handles are taken.
  TtuEventSnapshot Snapshot() const;

  // Recursive: a thread may nest them; each Lock needs one Unlock. Not
  // checked by the lock analysis, which knows no nesting and cannot follow
  // a lock held across calls (an enumerator's life, a page's).
  void Lock() const NO_THREAD_SAFETY_ANALYSIS;
  void Unlock() const NO_THREAD_SAFETY_ANALYSIS;

  // A new enumerator that holds the lock until it is destroyed.
  std::unique_ptr<TtuEventEnum> GetEnumerator() const;

 private:
  using Block = TtuEventBlock;

  friend class TtuEventEnum;
  friend class TtuEventSnapshot;
  // The entry at `index` from the newest; raises Exception outside the kept
  // entries. Takes lock_.
  std::shared_ptr<const TtuEvent> At(int32_t index) const;
  // The entry with the given number, which must be kept.
  std::shared_ptr<const TtuEvent> Entry(int64_t number) const REQUIRES(lock_);
  // Drops the oldest blocks while a bound is exceeded; the newest block
  // always stays.
  void DropOldest() REQUIRES(lock_);

  const int32_t max_entries_;
  const int64_t max_text_bytes_;
  // A block takes no more entries once it holds either of these.
  const int32_t block_entries_;
  const int64_t block_text_bytes_;
  mutable RecursiveMutex lock_;
  std::deque<std::shared_ptr<Block>> blocks_ GUARDED_BY(lock_);  // oldest first
  int32_t count_ GUARDED_BY(lock_) = 0;
  int64_t text_bytes_ GUARDED_BY(lock_) = 0;
  int64_t end_number_ GUARDED_BY(lock_) = 0;
};

// Walks a log from the newest entry to the oldest while holding its lock.
// Current() stays valid until the next MoveNext.
class TtuEventEnum {
 public:
  explicit TtuEventEnum(const TtuEventLog& log);
  ~TtuEventEnum();
  TtuEventEnum(const TtuEventEnum&) = delete;
  TtuEventEnum& operator=(const TtuEventEnum&) = delete;

  bool MoveNext();
  const TtuEvent& Current() const;

 private:
  const TtuEventLog& log_;
  int32_t index_ = -1;
  std::shared_ptr<const TtuEvent> current_;
};

}  // namespace zelmora
