// TzeHTTPServer: the web administration's HTTP server. Listens on its port on
// all IPv4 and IPv6 addresses (backlog 15), serves every accepted connection
// on a thread of its own (no limit; a thread that has finished its connection
// waits briefly to take the next one instead of ending), reads one request per
// connection and closes it after the answer. HEAD, GET and POST requests go to the handler, on the
// connection's thread; any other method is answered 200 "OK" without a body.
// A handler error becomes 500 "Internal Server Error" with its message.
// Requests whose head or body exceed the limits get 431 or 413; a request that
// is not complete within RequestTimeoutMs is dropped.
//
// Start and Stop are called by the module's owner thread; Stop() ends every
// connection and joins every thread, so nothing of the handler runs after it
// returns. DefaultPort is a whole value that the settings action may change
// from any thread; a running listener keeps the port it was started with.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "web/http_types.h"

namespace zelmora {

class TzeHTTPServer {
 public:
  using Handler = std::function<void(const TzeHTTPRequest&, TzeHTTPResponse&)>;

  static constexpr size_t kHeaderLimit = 16 * 1024;  // request line and headers
  static constexpr size_t kBodyLimit = 64 * 1024;
  static constexpr int kRequestTimeoutMs = 30000;
  static constexpr int kListenBacklog = 15;

  explicit TzeHTTPServer(Handler handler);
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

 private:
  struct Impl;
  Handler handler_;
  std::atomic<int32_t> port_{1976};
  std::atomic<bool> active_{false};
  std::atomic<int32_t> listening_port_{0};
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmora
