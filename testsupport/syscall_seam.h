// A few system calls of this process, and of the processes it starts, held
// on their way into the kernel (a seccomp filter with a listener) and
// answered by a handler of the test: let through, or failed with an errno
// value. The calls held are openat with O_TMPFILE (unnamed files), syncfs
// and utimensat; every other call passes untouched. The filter is installed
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

}  // namespace zelmora::testing
