#include "testsupport/thread_state.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace zelmora::testing {

pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool WaitUntilWaitingOnALock(pid_t thread) {
  // The first field of the syscall file: the number of the system call the
  // thread is blocked in, or "running".
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream file(path);
    std::string number;
    if (file >> number && number == std::to_string(SYS_futex)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace zelmora::testing
