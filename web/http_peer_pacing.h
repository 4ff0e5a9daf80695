// TzePeerPacing: the HTTP server's memory of peers (by the key of
// web/peer_address.h: an address, or a local user) that failed a login, and
// until when each of them gets no answer. Each failure moves its
// address's time to a pause after the later of now and the time it had, so
// that failures sent side by side are answered one pause apart; the time is
// never put further than `longest` ahead, so an address is free again soon
// after it stops. Entries whose time has passed are dropped. Any thread;
// guarded by its own lock.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "platform/mutex.h"

namespace zelmora {

class TzePeerPacing {
 public:
  using Clock = std::chrono::steady_clock;

  TzePeerPacing(Clock::duration pause, Clock::duration longest)
      : pause_(pause), longest_(longest) {}

  // The time before which the address gets no answer (in the past when it
  // may be answered now).
  Clock::time_point NotBefore(const std::string& address) EXCLUDES(lock_);
  // Records a failed login of the address at `now`; returns its new time.
  Clock::time_point Penalize(const std::string& address, Clock::time_point now) EXCLUDES(lock_);

 private:
  const Clock::duration pause_;
  const Clock::duration longest_;
  Mutex lock_;
  std::map<std::string, Clock::time_point> not_before_ GUARDED_BY(lock_);
};

}  // namespace zelmora
