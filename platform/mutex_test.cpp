#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "testsupport/thread_state.h"

namespace zelmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A thread that takes `lock` alone, says that it got in, and lets go.
template <typename Lockable>
class Contender {
 public:
  explicit Contender(Lockable& lock)
      : thread_([this, &lock] {
          MutexLock guard(lock);
          entered_ = true;
        }) {}
  ~Contender() { thread_.join(); }
  Contender(const Contender&) = delete;
  Contender& operator=(const Contender&) = delete;

  // Whether it got in within `limit`; answers as soon as it has.
  bool EntersWithin(Clock::duration limit) const {
    const Clock::time_point until = Clock::now() + limit;
    while (!entered_ && Clock::now() < until) std::this_thread::sleep_for(1ms);
    return entered_;
  }

 private:
  std::atomic<bool> entered_{false};
  std::thread thread_;
};

// While a MutexLock has let go another thread gets in; once it holds the
// lock again the other waits for its end, which lets go once only.
TEST(MutexLockTest, UnlockAndLockHandTheLockOverAndTheEndReleasesWhatIsHeld) {
  Mutex lock;
  {
    MutexLock guard(lock);
    guard.Unlock();
    {
      Contender other(lock);
      EXPECT_TRUE(other.EntersWithin(10s));
    }
    guard.Lock();
    Contender other(lock);
    EXPECT_FALSE(other.EntersWithin(30ms));
    guard.Unlock();
    EXPECT_TRUE(other.EntersWithin(10s));
  }
  Contender after(lock);  // the guard's end left the lock free
  EXPECT_TRUE(after.EntersWithin(10s));
}

// Readers hold a SharedMutex together; a writer waits until the last has
// gone.
TEST(SharedMutexTest, ReadersShareTheLockAndAWriterWaitsForThem) {
  SharedMutex lock;
  std::future<void> other_reader;
  std::optional<Contender<SharedMutex>> writer;
  {
    ReaderMutexLock mine(lock);
    other_reader = std::async(std::launch::async, [&lock] { ReaderMutexLock theirs(lock); });
    EXPECT_EQ(other_reader.wait_for(10s), std::future_status::ready);
    writer.emplace(lock);
    EXPECT_FALSE(writer->EntersWithin(30ms));
  }
  EXPECT_TRUE(writer->EntersWithin(10s));
}

// A notified waiter returns true with the notifier's change in view; one
// that nobody notifies returns false once its deadline has passed, holding
// the lock again.
TEST(CondVarTest, WaitUntilTellsANotificationFromThePassedDeadline) {
  Mutex lock;
  CondVar changed;
  bool ready = false;  // under lock
  const pid_t waiter = testing::CurrentThreadId();
  std::thread notifier([&] {
    // Once the waiter waits, so that the notification is what ends its wait.
    EXPECT_TRUE(testing::WaitUntilWaitingOnALock(waiter));
    MutexLock guard(lock);
    ready = true;
    changed.NotifyAll();
  });
  {
    const Clock::time_point deadline = Clock::now() + 60s;
    MutexLock guard(lock);
    bool woken = true;
    while (!ready && woken) woken = changed.WaitUntil(lock, deadline);
    EXPECT_TRUE(woken);
    EXPECT_TRUE(ready);
  }
  notifier.join();

  const Clock::time_point deadline = Clock::now() + 50ms;
  MutexLock guard(lock);
  bool woken = true;
  // A wake without a notification may come; a hundred of them would not.
  for (int wake = 0; wake < 100 && woken; ++wake) woken = changed.WaitUntil(lock, deadline);
  EXPECT_FALSE(woken);
  EXPECT_GE(Clock::now(), deadline);
  Contender other(lock);
  EXPECT_FALSE(other.EntersWithin(30ms));
  guard.Unlock();
  EXPECT_TRUE(other.EntersWithin(10s));
}

}  // namespace
}  // namespace zelmora
