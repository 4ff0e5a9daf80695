/*
 * Turns one poll(2) call into three outcomes, repeating it after a signal; shutting the socket
 * down makes that poll report an event, so the waiting thread returns Ready.
 */
#include "platform/socket_wait.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace zelmora {

SocketWait WaitForSocket(int fd, bool for_write, int timeout_ms) {
  pollfd p{};
  p.fd = fd;
  p.events = for_write ? POLLOUT : POLLIN;
  for (;;) {
    int n = ::poll(&p, 1, timeout_ms);
    if (n > 0) return SocketWait::Ready;  // POLLHUP/POLLERR: the next call reports it
    if (n == 0) return SocketWait::TimedOut;
    if (errno != EINTR) return SocketWait::Failed;
  }
}

void ShutdownSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }

}  // namespace zelmora
