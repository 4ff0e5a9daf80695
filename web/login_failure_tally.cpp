/*
 * Turns each failed login into either silence or a count for one log entry, folding in the
 * failures held back since that key's last entry.
 */
#include "web/login_failure_tally.h"

namespace zelmora {

int TzeLoginFailureTally::Record(const std::string& key, Clock::time_point now,
                                 std::string& counted_as) {
  MutexLock guard(lock_);
  counted_as = key;
  auto found = tallies_.find(key);
  if (found == tallies_.end()) {
    if (tallies_.size() >= kMaxAddresses) {
      // Addresses whose minute has passed with nothing left to tell.
      std::erase_if(tallies_, [now](const auto& entry) {
        return entry.second.Unlogged == 0 && now - entry.second.Logged >= kQuietTime;
      });
    }
    if (tallies_.size() >= kMaxAddresses) counted_as = kOtherAddresses;
    // The shared key may already have a tally; if not, it becomes the one entry allowed past the
    // cap.
    found = tallies_.find(counted_as);
    if (found == tallies_.end()) {
      tallies_[counted_as] = Tally{now, 0};
      return 1;
    }
  }
  Tally& tally = found->second;
  ++tally.Unlogged;
  // Failures of one key at 0, 10, 20 and 70 seconds return 1, 0, 0 and 3.
  if (now - tally.Logged < kQuietTime) return 0;
  int failures = tally.Unlogged;
  tally = Tally{now, 0};
  return failures;
}

}  // namespace zelmora
