// A few system calls of this process, and of the processes it starts, held
// on their way into the kernel (a seccomp filter with a listener) and
// answered by a handler of the test: let through, or failed with an errno
// value. The calls held are syncfs, utimensat and two kinds of openat:
//  - with O_TMPFILE (unnamed files; OpensUnnamedFile);
//  - with both O_NOFOLLOW and O_NOCTTY (OpensWithoutFollowing): the open of
//    a file the program must not be fooled about, after it has looked at
//    the entry (ReadTrustedFile, IsLeftTemporaryFile; no other open of the
//    tree sets both), so that a test can replace the entry between the look
//    and the open. O_NONBLOCK, which those opens set too, is left out of the
//    match on purpose: an open that has lost it must still be held, since
//    that is the fault a FIFO swapped in there shows.
// Every other call passes untouched. A handler tells the two kinds of open
// apart by the flags, not by the number alone. The filter is installed
// once per process, the first time a seam is made, and stays: without a
// handler the held calls are let through, so later tests see the system as
// it is. The handler runs on a thread of its own while the calling thread
// waits, so it must not itself make one of the held calls; the arguments of
// a call are addresses in the caller's process, readable only when
// IsOwnThread(call.Thread) holds. One seam at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zelmora::testing {

struct SystemCall {
  long Number;  // __NR_...
  uint64_t Args[6];
  pid_t Thread;
};

class SyscallSeam {
 public:
  // Returns 0 to let the call through or the errno value it fails with.
  using Handler = std::function<int(const SystemCall&)>;

  explicit SyscallSeam(Handler handler);
  ~SyscallSeam();  // held calls pass again
  SyscallSeam(const SyscallSeam&) = delete;
  SyscallSeam& operator=(const SyscallSeam&) = delete;

  // False where the filter could not be installed (the handler is then never
  // called): the test should skip.
  bool Active() const { return active_; }

 private:
  bool active_;
};

// True when `thread` is a thread of this process.
bool IsOwnThread(pid_t thread);

// The text a held call's argument `index` points to (at most 4095 bytes),
// copied by the kernel: the memory is the held thread's, often its stack,
// which the seam's thread may not read as if it were its own (the kernel's
// hold orders the two, and ThreadSanitizer cannot see it).
std::string ArgumentText(const SystemCall& call, int index);

// Which of the held opens `call` is (false for any other call).
bool OpensUnnamedFile(const SystemCall& call);
bool OpensWithoutFollowing(const SystemCall& call);

}  // namespace zelmora::testing
