// When a client tries again after a run that never reached a project
// because of the connection (refused, timed out, cut, or a greeting other
// than 200, such as "421 Too many connections"). Machines powered on together
// all fail together; a random delay spreads them, and a doubling one eases
// the server while it stays busy. Every other outcome keeps the poll
// interval's timing.
#pragma once

#include <cstdint>

namespace zelmora {

// The first delay lies between these; each further failure in a row doubles
// both bounds.
inline constexpr int64_t kFirstRetryMinSeconds = 30;
inline constexpr int64_t kFirstRetryMaxSeconds = 90;
// The cap when the poll interval is 0 or less (runs back to back).
inline constexpr int64_t kRetryCapWithoutIntervalSeconds = 5 * 60;

// Seconds before the next attempt after `failures` (1 or more) such runs in
// a row: 30-90 s for the first, doubling, never beyond `cap_seconds`; where
// the cap cuts the range, the delay lies between the lower bound (at most
// half the cap) and the cap.
// `draw` in [0, 1) picks the place between the bounds (platform/random.h).
int64_t RetryDelaySeconds(int failures, int64_t cap_seconds, double draw);

// The cap: one poll interval as the loop counts it (`interval_minutes` × 60
// ticks of `tick_milliseconds`), or kRetryCapWithoutIntervalSeconds for an
// interval of 0 or less.
int64_t RetryCapSeconds(int32_t interval_minutes, int tick_milliseconds);

}  // namespace zelmora
