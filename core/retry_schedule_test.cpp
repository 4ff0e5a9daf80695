// The retry delays as a table of failures in a row, caps and random draws.
#include "core/retry_schedule.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(RetryScheduleTest, DelaysLieBetweenDoublingBoundsAndNeverPassTheCap) {
  struct Case {
    int failures;
    int64_t cap;
    double draw;
    int64_t seconds;
  };
  const Case cases[] = {
      // The first: 30-90 s across the draw.
      {1, 3600, 0.0, 30},
      {1, 3600, 0.5, 60},
      {1, 3600, 0.999999, 89},
      // Each further failure doubles both bounds.
      {2, 3600, 0.0, 60},
      {2, 3600, 0.999999, 179},
      {3, 3600, 0.0, 120},
      {3, 3600, 0.5, 240},
      {6, 3600, 0.0, 960},
      // The cap (the poll interval, or 5 minutes without one) cuts the
      // range; the delay still spreads below it, over its upper half at
      // least, so that clients at the cap do not come back in step.
      {1, 60, 0.0, 30},
      {1, 60, 0.5, 45},
      {1, 60, 0.999999, 59},
      {7, 3600, 0.0, 1800},
      {6, 3600, 0.5, 1920},
      {8, 3600, 0.0, 1800},
      {8, 3600, 0.999999, 3599},
      {3, kRetryCapWithoutIntervalSeconds, 0.0, 120},
      {3, kRetryCapWithoutIntervalSeconds, 0.99, 298},
      {5, kRetryCapWithoutIntervalSeconds, 0.0, 150},
      // Far past the cap, the doubling cannot overflow.
      {1000, 3600, 0.5, 2700},
      {2147483647, 600, 0.0, 300},
      // A draw outside [0, 1) is held to its ends; a cap below a second
      // still waits one.
      {1, 3600, -1.0, 30},
      {1, 3600, 7.0, 90},
      {1, 0, 0.5, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RetryDelaySeconds(c.failures, c.cap, c.draw), c.seconds)
        << "failures " << c.failures << ", cap " << c.cap << ", draw " << c.draw;
  }
}

TEST(RetryScheduleTest, CapIsOneIntervalAsTheLoopCountsIt) {
  EXPECT_EQ(RetryCapSeconds(60, 1000), 3600);  // the service: minutes
  EXPECT_EQ(RetryCapSeconds(60, 200), 720);    // the desktop program: 60 × 60 ticks of 200 ms
  EXPECT_EQ(RetryCapSeconds(1, 1000), 60);
  EXPECT_EQ(RetryCapSeconds(0, 1000), kRetryCapWithoutIntervalSeconds);
  EXPECT_EQ(RetryCapSeconds(-5, 200), kRetryCapWithoutIntervalSeconds);
  EXPECT_EQ(RetryCapSeconds(2147483647, 1000), int64_t{2147483647} * 60);
}

}  // namespace
}  // namespace zelmora
