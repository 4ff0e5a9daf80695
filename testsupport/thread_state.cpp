#include "testsupport/thread_state.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

namespace zelmora::testing {
namespace {

// Whether the thread sleeps ("S" in its stat file). A thread that has just
// been woken and has not run yet shows as running here, while its syscall
// file may still name the call it slept in.
bool Sleeping(const std::string& task) {
  std::ifstream file(task + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  // "tid (name) state ...": the name may hold blanks and parentheses.
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0;
}

// The number of the system call the thread is in, or "running" (the first
// field of its syscall file).
std::string SystemCall(const std::string& task) {
  std::ifstream file(task + "/syscall");
  std::string number;
  file >> number;
  return number;
}

// Waits, up to 10 s, until `thread` sleeps in one of `calls`.
bool WaitUntilBlockedIn(pid_t thread, std::initializer_list<long> calls) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (Sleeping(task)) {
      const std::string number = SystemCall(task);
      for (long call : calls) {
        if (number == std::to_string(call)) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The processor time the task has spent (utime and stime of its stat
// file), or zero when it cannot be read.
std::chrono::milliseconds ProcessorTime(const std::string& task) {
  std::ifstream file(task + "/stat");
  std::string line;
  if (!std::getline(file, line)) return {};
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return {};
  // After the name: state and ten more fields, then utime and stime.
  std::istringstream fields(line.substr(name_end + 2));
  std::string skipped;
  for (int i = 0; i < 11; ++i) fields >> skipped;
  long long user = 0, system = 0;
  if (!(fields >> user >> system)) return {};
  return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

}  // namespace

bool WaitUntilAnotherThreadHasWorked(std::chrono::milliseconds cpu) {
  const std::string self = std::to_string(CurrentThreadId());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
      if (entry.path().filename() != self && ProcessorTime(entry.path()) >= cpu) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool WaitUntilWaitingOnALock(pid_t thread) { return WaitUntilBlockedIn(thread, {SYS_futex}); }

bool WaitUntilWaitingOnADescriptor(pid_t thread) {
#ifdef SYS_poll
  return WaitUntilBlockedIn(thread, {SYS_poll, SYS_ppoll});
#else
  return WaitUntilBlockedIn(thread, {SYS_ppoll});
#endif
}

}  // namespace zelmora::testing
