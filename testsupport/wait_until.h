// Waiting in a test for something another thread or process brings about,
// as soon as it is there, with a deadline generous enough for a loaded
// machine, rather than sleeping for a guessed time.
#pragma once

#include <chrono>
#include <thread>

namespace zelmora::testing {

// Asks `condition` every millisecond until it holds or `limit` has passed;
// its last answer.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zelmora::testing
