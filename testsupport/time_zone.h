// Runs a test in a named time zone (TZ) and restores the process's zone
// afterwards. Tests that use it must not run threads that read the zone.
#pragma once

#include <ctime>
#include <string>

namespace zelmora::testing {

class InTimeZone {
 public:
  explicit InTimeZone(const char* zone);
  ~InTimeZone();
  InTimeZone(const InTimeZone&) = delete;
  InTimeZone& operator=(const InTimeZone&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

// Noon UTC of a winter and of a summer day: the "now" of a run in a season.
constexpr std::time_t kWinterNoon = 1734264000;  // 2024-12-15 12:00:00 UTC
constexpr std::time_t kSummerNoon = 1721044800;  // 2024-07-15 12:00:00 UTC

}  // namespace zelmora::testing
