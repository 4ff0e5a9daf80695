// The client module's in-memory event log: time-stamped message lines, newest
// first, never written to disk. Writers (the loop thread, HTTP threads) and
// readers (HTTP threads) are serialised by the log's one recursive lock; an
// enumerator holds that lock for its whole life. Entries are never removed
// or changed while the log lives, so a reader may also copy references to a
// few entries under the lock (Oldest) and read them after releasing it. No
// other lock of the system is taken while it is held.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

namespace zelmora {

// One entry; immutable once created, valid as long as its log exists.
class TtuEvent {
 public:
  TtuEvent(std::string text, TDateTime time) : Time(time), Text(std::move(text)) {}
  // "<display form of Time>  - <Text>"
  std::string DisplayText() const;

  const TDateTime Time;
  const std::string Text;
};

class TtuEventEnum;

class TtuEventLog {
 public:
  TtuEventLog();
  ~TtuEventLog();
  TtuEventLog(const TtuEventLog&) = delete;
  TtuEventLog& operator=(const TtuEventLog&) = delete;

  // An entry's text holds at most this many bytes; a longer message is cut
  // and ends with an ellipsis, so that no message can pin megabytes for the
  // life of the process.
  static constexpr size_t kMaxTextLength = 4096;

  // Adds an entry stamped with the current local time, in front of all older
  // entries. O(1).
  void Add(std::string_view text);
  int32_t Count() const;
  // Index 0 is the newest entry. Raises Exception outside 0 .. Count()-1.
  const TtuEvent& Items(int32_t index) const;
  // References to `count` entries by age: position 0 is the oldest entry and
  // positions never change, whatever is added later. Appends them to `out`
  // in that order, under the lock, which is released on return; the
  // references stay valid and readable without it. Raises Exception when
  // the range is not within 0 .. Count().
  void Oldest(int32_t first, int32_t count, std::vector<const TtuEvent*>& out) const;

  // Recursive: a thread may nest them; each Lock needs one Unlock.
  void Lock() const;
  void Unlock() const;

  // A new enumerator that holds the lock until it is destroyed.
  std::unique_ptr<TtuEventEnum> GetEnumerator() const;

 private:
  mutable std::recursive_mutex lock_;
  // Stored oldest first so that adding is a push_back (a deque never moves
  // its elements on push_back, so references from Items stay valid); Items
  // maps the index.
  std::deque<TtuEvent> entries_;  // guarded by lock_
};

// Walks a log from the newest entry to the oldest while holding its lock.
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
};

}  // namespace zelmora
