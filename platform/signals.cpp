#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/exception.h"
#include "platform/paths.h"

namespace zelmora {

namespace {

int queue_read = -1;
int queue_write = -1;
// Wakes a wait on the queue without a request (WakeControlWait).
int wake_event = -1;
// Queued requests to stop, pause or shut down, counted by the handler.
std::atomic<uint32_t> halt_requests{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

constexpr struct {
  int signal;
  char code;
} kSignals[] = {
    {SIGTERM, 'T'}, {SIGINT, 'T'}, {SIGTSTP, 'P'}, {SIGCONT, 'C'}, {SIGPWR, 'S'}, {SIGHUP, 'R'},
};

// Async-signal-safe: one write(2), errno preserved. A full pipe drops the
// request, which only happens with tens of thousands already queued.
void OnControlSignal(int signal) {
  int saved_errno = errno;
  for (const auto& entry : kSignals) {
    if (entry.signal == signal) {
      ssize_t written = ::write(queue_write, &entry.code, 1);
      if (written == 1 && entry.code != 'C' && entry.code != 'R') halt_requests.fetch_add(1);
      break;
    }
  }
  errno = saved_errno;
}

// Reads the wake event's count back to zero; it is non-blocking.
void DrainWake() {
  uint64_t count;
  while (::read(wake_event, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// poll(2) on the queue, restarted after interruptions with the time left.
// With `wakeable`, a wake also ends it (and is used up): false unless a
// request is queued.
bool PollQueue(int timeout_ms, bool wakeable = false) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = timeout_ms;
    if (timeout_ms > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{queue_read, POLLIN, 0}, {wake_event, POLLIN, 0}};
    int n = ::poll(fds, wakeable ? 2 : 1, wait);
    if (n > 0) {
      if (wakeable && fds[1].revents != 0) DrainWake();
      return fds[0].revents != 0;
    }
    if (n == 0) return false;
    if (errno != EINTR) throw Exception(SystemErrorText(errno));
  }
}

}  // namespace

void InstallControlSignals() {
  if (queue_read < 0) {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw Exception(SystemErrorText(errno));
    queue_read = fds[0];
    queue_write = fds[1];
    wake_event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_event < 0) throw Exception(SystemErrorText(errno));
  }
  struct sigaction action {};
  action.sa_handler = OnControlSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const auto& entry : kSignals) ::sigaction(entry.signal, &action, nullptr);
}

void RemoveControlSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const auto& entry : kSignals) ::sigaction(entry.signal, &action, nullptr);
}

std::optional<ControlRequest> TakeControlRequest(int timeout_ms) {
  if (queue_read < 0) return std::nullopt;
  if (timeout_ms != 0 && !PollQueue(timeout_ms)) return std::nullopt;
  char code;
  ssize_t n;
  do {
    n = ::read(queue_read, &code, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return std::nullopt;
  switch (code) {
    case 'T':
      return ControlRequest::Stop;
    case 'P':
      return ControlRequest::Pause;
    case 'C':
      return ControlRequest::Continue;
    case 'R':
      return ControlRequest::Reload;
    default:
      return ControlRequest::Shutdown;
  }
}

uint32_t HaltRequestCount() { return halt_requests.load(); }

namespace {
std::atomic<bool> reload_signalled{false};
void OnReloadSignal(int) { reload_signalled = true; }
}  // namespace

void InstallReloadSignal() {
  struct sigaction action {};
  action.sa_handler = OnReloadSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGHUP, &action, nullptr);
}

bool TakeReloadSignal() { return reload_signalled.exchange(false); }

bool WaitForControlRequest(int timeout_ms) {
  if (queue_read < 0) return false;
  return PollQueue(timeout_ms, true);
}

void WakeControlWait() {
  if (wake_event < 0) return;
  const uint64_t one = 1;
  // A failure can only be a counter at its maximum, which is awake anyway.
  ssize_t written;
  do {
    written = ::write(wake_event, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

void DropControlWake() {
  if (wake_event >= 0) DrainWake();
}

}  // namespace zelmora
