// TzeLoginFailureTally: how often the event log hears of failed logins. A
// peer (by the key of peer_address.h: an address, or a local user) gets at
// most one entry a minute;
// the failures between two entries are counted and the next entry says how
// many there were. At most kMaxAddresses addresses are followed at once;
// failures of further ones are counted together under one shared entry, so
// neither the memory nor the log grows with the number of addresses. Any
// thread; guarded by its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "platform/mutex.h"

namespace zelmora {

class TzeLoginFailureTally {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kQuietTime = std::chrono::minutes(1);
  static constexpr size_t kMaxAddresses = 4096;
  // The key failures of addresses beyond kMaxAddresses are counted under.
  static constexpr const char* kOtherAddresses = "";

  // Records a failure of `key` at `now`. Returns the number of failures the
  // entry to write now stands for (this one included), or 0 when no entry
  // is due; `counted_as` receives the key they were counted under.
  int Record(const std::string& key, Clock::time_point now, std::string& counted_as)
      EXCLUDES(lock_);

 private:
  struct Tally {
    Clock::time_point Logged;  // when its last entry was written
    int Unlogged = 0;          // failures since then
  };
  Mutex lock_;
  std::map<std::string, Tally> tallies_ GUARDED_BY(lock_);  // at most kMaxAddresses + 1
};

}  // namespace zelmora
