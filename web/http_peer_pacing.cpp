/*
 * Keeps one time per address under the lock; lookups change nothing, and expired entries go when
 * the next failure is recorded.
 */
#include "web/http_peer_pacing.h"

#include <algorithm>

namespace zelmora {

TzePeerPacing::Clock::time_point TzePeerPacing::NotBefore(const std::string& address) {
  MutexLock guard(lock_);
  auto found = not_before_.find(address);
  return found == not_before_.end() ? Clock::time_point() : found->second;
}

TzePeerPacing::Clock::time_point TzePeerPacing::Penalize(const std::string& address,
                                                         Clock::time_point now) {
  MutexLock guard(lock_);
  std::erase_if(not_before_, [now](const auto& entry) { return entry.second <= now; });
  Clock::time_point& until = not_before_[address];
  // A new entry holds the clock's epoch, so max picks now. With pause 2 s and longest 5 s, three
  // failures at one now give now+2, now+4, now+5.
  until = std::min(std::max(until, now) + pause_, now + longest_);
  return until;
}

}  // namespace zelmora
