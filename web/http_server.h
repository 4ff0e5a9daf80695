// TzeHTTPServer: the web administration's HTTP server. Listens on its port on
// all IPv4 and IPv6 addresses (backlog listen_backlog) and serves each connection on a
// thread of its own (a thread that has finished its connection waits
// briefly to take the next one instead of ending). Places are shared so that
// no client can hold them all: at most max_connections connections are
// served at once, and at most max_per_peer of them come from one peer: a
// client address (an IPv6 address counts by its /64), or for a client on
// this machine's loopback the user owning its socket, whatever loopback
// address it uses (web/peer_address.h). reserved_places of the shared places
// are kept for root and the program's own user, so that they are answered
// whatever other users hold. A connection beyond these is answered 503 at
// once without being read, and closed. Reads one request per connection and closes it after the
// answer. Every request first passes the gate (when there is one), whatever its method; then HEAD,
// GET and POST requests go to the handler, on the connection's thread, and any other method is
// answered 200 "OK" without a body. An error of the gate or the handler becomes 500 "Internal
// Server Error" with its message. Requests whose head or body exceed header_bytes or body_bytes get
// 431 or 413; a request whose line and headers have not arrived within header_time of the
// connection, or that is not complete within request_time, is dropped.
//
// A peer whose login was refused (the answer has PacePeer set) gets no
// answer sooner than failed_login_pause after the failure: its connections
// wait on the server's one timer, not on a thread, and other clients are
// served meanwhile. A waiting connection keeps its place among its
// address's max_per_peer but leaves the shared ones to others; at most
// max_waiting connections wait at once (beyond that a refused login is
// answered at once, and a request of an address that must wait gets 503).
//
// Start and Stop are called by the module's owner thread; Stop() ends every
// connection and joins every thread, so nothing of the gate or the handler
// runs after it returns. DefaultPort is a whole value that the settings
// action may change from any thread; a running listener keeps the port it
// was started with. The limits are the constructor's, or SetLimits'
// (owner thread): a running listener keeps those it was started with.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "web/http_types.h"

namespace zelmora {

class TzeHTTPServer {
 public:
  using Handler = std::function<void(const TzeHTTPRequest&, TzeHTTPResponse&)>;
  // True to let the request through (it may fill in the request's User);
  // false when it has filled the response with the refusal.
  using Gate = std::function<bool(TzeHTTPRequest&, TzeHTTPResponse&)>;

  // The deadlines and caps. The programs use these defaults; tests shorten
  // the times so that they need not wait them out.
  struct Limits {
    size_t header_bytes = 16 * 1024;  // request line and headers
    size_t body_bytes = 64 * 1024;
    std::chrono::milliseconds header_time{10000};   // from the connection
    std::chrono::milliseconds request_time{30000};  // from the connection
    int listen_backlog = 15;
    int max_connections = 64;
    int max_per_peer = 8;
    int reserved_places = 8;  // of max_connections
    int max_waiting = 64;
    std::chrono::milliseconds failed_login_pause{1000};
    // However many failures: an address waits no longer than this.
    std::chrono::milliseconds longest_pause{60000};
  };

  explicit TzeHTTPServer(Handler handler, Gate gate = nullptr);  // default Limits
  TzeHTTPServer(Handler handler, Gate gate, Limits limits);
  ~TzeHTTPServer();  // Stop()
  TzeHTTPServer(const TzeHTTPServer&) = delete;
  TzeHTTPServer& operator=(const TzeHTTPServer&) = delete;

  int32_t DefaultPort() const { return port_; }
  void SetDefaultPort(int32_t port) { port_ = port; }

  // Starts listening on DefaultPort() (0: a free port, see ListeningPort);
  // raises Exception when it cannot (the port in use). Does nothing when
  // already active.
  void Start();
  // Stops listening, ends every connection and joins every thread.
  void Stop();
  bool Active() const { return active_; }
  // The port actually listened on while active, else 0.
  int32_t ListeningPort() const { return listening_port_; }
  // The limits the next Start uses (those of the running listener unless
  // SetLimits was called since).
  const Limits& CurrentLimits() const { return limits_; }
  void SetLimits(const Limits& limits) { limits_ = limits; }

  // The running listener's connections at this moment (none when it is not
  // running): those holding a shared place (accepted, being read or
  // answered), and those waiting on the timer after a refused login. Owner
  // thread; lets a test wait until connections have come that far.
  struct Connections {
    int served = 0;
    int waiting = 0;
  };
  Connections CurrentConnections() const;

 private:
  struct Impl;
  Handler handler_;
  Gate gate_;
  Limits limits_;
  std::atomic<int32_t> port_{1976};
  std::atomic<bool> active_{false};
  std::atomic<int32_t> listening_port_{0};
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmora
