#include "core/retry_schedule.h"

#include <algorithm>

namespace zelmora {

int64_t RetryDelaySeconds(int failures, int64_t cap_seconds, double draw) {
  // Past a few doublings every delay is the cap; stop doubling before the
  // bounds could overflow.
  const int doublings = std::clamp(failures - 1, 0, 40);
  const int64_t cap = std::max<int64_t>(cap_seconds, 1);
  // Under the cap the delay still spreads, over its upper half at least:
  // clients all waiting the cap itself would come back in step.
  const int64_t high = std::min(kFirstRetryMaxSeconds << doublings, cap);
  const int64_t low = std::min(kFirstRetryMinSeconds << doublings, high / 2);
  const double share = std::clamp(draw, 0.0, 1.0);
  const int64_t delay = low + static_cast<int64_t>(share * static_cast<double>(high - low));
  return std::clamp<int64_t>(delay, 1, cap);
}

int64_t RetryCapSeconds(int32_t interval_minutes, int tick_milliseconds) {
  if (interval_minutes <= 0) return kRetryCapWithoutIntervalSeconds;
  return int64_t{interval_minutes} * 60 * tick_milliseconds / 1000;
}

}  // namespace zelmora
