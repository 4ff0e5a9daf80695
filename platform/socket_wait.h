// Waiting on a connected socket with a time limit, and waking a thread that
// waits on one. The HTTP server's connection threads use these to bound how
// long a slow client can hold them and to be ended by Stop(). Thread-safe:
// ShutdownSocket may be called from another thread than the one waiting.
#pragma once

namespace zelmora {

enum class SocketWait { Ready, TimedOut, Failed };

// Waits until the socket can be read (or written, for_write) or timeout_ms
// have passed. A socket shut down by ShutdownSocket counts as Ready (the next
// read sees the end of the stream).
SocketWait WaitForSocket(int fd, bool for_write, int timeout_ms);

// Shuts both directions down, which ends any wait or read on it at once. The
// descriptor stays open; its owner closes it.
void ShutdownSocket(int fd);

}  // namespace zelmora
