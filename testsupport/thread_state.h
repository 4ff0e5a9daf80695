// Where another thread of this process stands, read from /proc: for tests
// that claim a thread is held (a writer kept out by a lock, a loop back in
// its wait) without sleeping for a guessed time and hoping.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace zelmora::testing {

// The calling thread's id as the kernel knows it.
pid_t CurrentThreadId();

// Waits, up to 10 s, until the thread `thread` of this process sleeps in a
// futex wait (a lock or a condition that another thread holds); false if it
// never does.
bool WaitUntilWaitingOnALock(pid_t thread);

// Waits, up to 10 s, until the thread `thread` of this process sleeps in
// poll(2) (a wait for a descriptor: a socket, a pipe); false if it never
// does. A thread woken by a signal or by data shows as running until it is
// back in such a wait, so a thread seen there after a signal was sent has
// dealt with what woke it.
bool WaitUntilWaitingOnADescriptor(pid_t thread);

// Waits, up to 10 s, until a thread of this process other than the caller
// has spent at least `cpu` of processor time (user and system); false if
// none does. Tells a test that a long piece of work on a thread it cannot
// name (a server's connection thread) is well under way.
bool WaitUntilAnotherThreadHasWorked(std::chrono::milliseconds cpu);

}  // namespace zelmora::testing
