// The locks of the system, as types clang's lock analysis knows
// (platform/thread_annotations.h): Mutex, RecursiveMutex, SharedMutex, the
// scoped MutexLock that holds any of them alone until it goes out of scope,
// ReaderMutexLock that holds a SharedMutex shared, and CondVar, the
// condition variable that waits on a held Mutex. They behave as the standard
// types they wrap. Any thread may use them; each object is shared between
// the threads its owner names.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "platform/thread_annotations.h"

namespace zelmora {

class CondVar;

// Mutex, RecursiveMutex and SharedMutex: the standard lock `Standard` as a
// type the analysis knows. LockShared and UnlockShared exist for a
// std::shared_mutex alone.
template <typename Standard>
class CAPABILITY("mutex") BasicMutex {
 public:
  BasicMutex() = default;
  BasicMutex(const BasicMutex&) = delete;
  BasicMutex& operator=(const BasicMutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  void LockShared() ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void UnlockShared() RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  friend class CondVar;
  Standard mutex_;
};

using Mutex = BasicMutex<std::mutex>;
// A thread that holds it may take it again; each Lock needs one Unlock. The
// analysis does not know the nesting: it sees one holder per function.
using RecursiveMutex = BasicMutex<std::recursive_mutex>;
// Many readers (ReaderMutexLock), or one writer (MutexLock).
using SharedMutex = BasicMutex<std::shared_mutex>;

// Holds `lock` shared from its construction to its destruction.
class SCOPED_CAPABILITY ReaderMutexLock {
 public:
  explicit ReaderMutexLock(SharedMutex& lock) ACQUIRE_SHARED(lock) : lock_(lock) {
    lock_.LockShared();
  }
  ~ReaderMutexLock() RELEASE_GENERIC() { lock_.UnlockShared(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  SharedMutex& lock_;
};

// Holds `lock` from its construction to its destruction; Unlock lets it go
// early, Lock takes it again.
template <typename Lockable>
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Lockable& lock) ACQUIRE(lock) : lock_(lock) { lock_.Lock(); }
  ~MutexLock() RELEASE() {
    if (held_) lock_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() {
    lock_.Unlock();
    held_ = false;
  }
  void Lock() ACQUIRE() {
    lock_.Lock();
    held_ = true;
  }

 private:
  Lockable& lock_;
  bool held_ = true;
};

// Waits with a Mutex held, which it releases while it waits and holds again
// on return, as std::condition_variable does. A wake may come without a
// notification: callers wait in a loop on their condition, which the
// analysis then checks under the lock.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
    condition_.wait(held);
    held.release();
  }
  // False once `deadline` has passed.
  template <typename Clock, typename Duration>
  bool WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      REQUIRES(mutex) {
    std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
    const bool woken = condition_.wait_until(held, deadline) == std::cv_status::no_timeout;
    held.release();
    return woken;
  }
  void NotifyOne() { condition_.notify_one(); }
  void NotifyAll() { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

}  // namespace zelmora
