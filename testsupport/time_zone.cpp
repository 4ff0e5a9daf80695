/*
 * Sets TZ for the object's lifetime, refreshing the program's zone after both changes.
 */
#include "testsupport/time_zone.h"

#include <cstdlib>

#include "platform/date_time.h"

namespace zelmora::testing {

InTimeZone::InTimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) {
    // Copied because setenv may invalidate getenv's pointer.
    saved_ = old;
    had_ = true;
  }
  setenv("TZ", zone, 1);
  RefreshTimeZone();
}

InTimeZone::~InTimeZone() {
  if (had_)
    setenv("TZ", saved_.c_str(), 1);
  else
    unsetenv("TZ");
  RefreshTimeZone();
}

}  // namespace zelmora::testing
