// TCP over IPv4: a connected socket with time limits on every wait, and a
// listening socket for servers. Both set TCP_NODELAY on their connections:
// the synchronisation protocol makes one round trip per file, and Nagle's
// algorithm would hold back every small reply.
//
// Failures raise Exception with the socket error message
// "Socket Error # %d\r\n%s" (the error number and its system text) or, when a
// limit runs out, "Isteklo je vrijeme spajanja na server." / "Isteklo je vrijeme čekanja podataka
// sa servera.".
//
// A TcpConnection is used by one thread at a time; Close() may be called from
// another thread to wake a blocked read (the server's shutdown does that).
// A TcpListener's Accept() runs on one thread; Close() from any thread makes
// it return nullptr.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zelmora {

class TcpConnection {
 public:
  using Milliseconds = std::chrono::milliseconds;
  // No limit (for servers waiting on a client that may idle).
  static constexpr Milliseconds kNoLimit{0};

  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Resolves host to an IPv4 address (a dotted address is taken as it is)
  // and connects within `limit`.
  static std::unique_ptr<TcpConnection> Connect(const std::string& host, uint16_t port,
                                                Milliseconds limit);

  // Reads at least one byte, waiting at most `limit` for it; 0 when the peer
  // closed the connection.
  size_t ReadSome(char* buffer, size_t capacity, Milliseconds limit);
  // Writes every byte of the pieces, in order, with as few system calls as
  // the kernel allows (one for small messages). `limit` bounds the time
  // without progress.
  void WriteAll(std::string_view data, Milliseconds limit);
  void WriteAll(std::string_view first, std::string_view second, Milliseconds limit);
  // Writes what the socket takes now without waiting: when it polls
  // writable, one write of as much as fits. Returns the bytes written (0
  // when it does not poll writable).
  size_t WriteNow(std::string_view data);
  // The kernel's smoothed round-trip estimate (TCP_INFO), zero when it has
  // none.
  std::chrono::microseconds RoundTrip() const;
  // Sends `count` bytes of the open file `fd` from `offset` (zero-copy).
  // sendfile cannot suppress SIGPIPE: a program that uses it ignores that
  // signal (the sync server does).
  void SendFile(int fd, uint64_t offset, uint64_t count, Milliseconds limit);

  // Closes the socket; later reads and writes fail. Idempotent.
  void Close();
  // Sends the end of the stream (FIN) after the bytes already written, but
  // keeps receiving.
  void CloseSending();
  // "a.b.c.d:port" of the peer.
  std::string PeerText() const;

  struct State;  // implementation detail
  explicit TcpConnection(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

class TcpListener {
 public:
  // Binds to the IPv4 address (dotted or a name) and port; port 0 picks a
  // free ephemeral port.
  TcpListener(const std::string& bind_address, uint16_t port);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  uint16_t Port() const;
  // Waits for the next client; nullptr once Close() was called.
  std::unique_ptr<TcpConnection> Accept();
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelmora
