// How often failed logins reach the event log: one entry per address a
// minute with the failures in between counted, and a bounded table.
#include "web/login_failure_tally.h"

#include <gtest/gtest.h>

#include <string>

namespace zelmora {
namespace {

using Clock = TzeLoginFailureTally::Clock;
using std::chrono::seconds;

TEST(LoginFailureTallyTest, OneEntryAMinutePerAddressWithTheFailuresBetween) {
  TzeLoginFailureTally tally;
  const Clock::time_point t0 = Clock::now();
  std::string key;
  EXPECT_EQ(tally.Record("192.0.2.1", t0, key), 1);
  EXPECT_EQ(key, "192.0.2.1");
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(tally.Record("192.0.2.1", t0 + seconds(i * 10), key), 0);
  // Another address has its own minute.
  EXPECT_EQ(tally.Record("192.0.2.7", t0 + seconds(30), key), 1);
  // A minute after the last entry: this one and the five before it.
  EXPECT_EQ(tally.Record("192.0.2.1", t0 + seconds(60), key), 6);
  EXPECT_EQ(tally.Record("192.0.2.1", t0 + seconds(61), key), 0);
  EXPECT_EQ(tally.Record("192.0.2.1", t0 + seconds(200), key), 2);
}

TEST(LoginFailureTallyTest, AddressesBeyondTheBoundShareOneEntry) {
  TzeLoginFailureTally tally;
  const Clock::time_point t0 = Clock::now();
  std::string key;
  // Every row taken, each with a failure still to tell.
  for (size_t i = 0; i < TzeLoginFailureTally::kMaxAddresses; ++i) {
    ASSERT_EQ(tally.Record("a" + std::to_string(i), t0, key), 1);
    ASSERT_EQ(tally.Record("a" + std::to_string(i), t0 + seconds(1), key), 0);
  }
  EXPECT_EQ(tally.Record("new1", t0 + seconds(1), key), 1);
  EXPECT_EQ(key, TzeLoginFailureTally::kOtherAddresses);
  EXPECT_EQ(tally.Record("new2", t0 + seconds(2), key), 0);
  EXPECT_EQ(tally.Record("new3", t0 + seconds(61), key), 2);
  EXPECT_EQ(key, TzeLoginFailureTally::kOtherAddresses);
  // A row whose minute has passed with nothing left to tell makes room.
  EXPECT_EQ(tally.Record("a0", t0 + seconds(70), key), 2);
  EXPECT_EQ(tally.Record("new4", t0 + seconds(130), key), 1);
  EXPECT_EQ(key, "new4");
}

}  // namespace
}  // namespace zelmora
