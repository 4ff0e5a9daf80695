// TzeHTTPServer: the web administration's HTTP server. Listens on its port on
// all IPv4 and IPv6 addresses, one thread per connection, one request per
// connection, and hands every HEAD, GET and POST request to its handler.
// Stop() ends and joins every connection thread. The port is a whole value
// that the settings action may change from any thread; the listener keeps the
// port it was started with.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "web/http_types.h"

namespace zelmora {

class TzeHTTPServer {
 public:
  using Handler = std::function<void(const TzeHTTPRequest&, TzeHTTPResponse&)>;

  explicit TzeHTTPServer(Handler handler);
  ~TzeHTTPServer();  // Stop()
  TzeHTTPServer(const TzeHTTPServer&) = delete;
  TzeHTTPServer& operator=(const TzeHTTPServer&) = delete;

  int32_t DefaultPort() const { return port_; }
  void SetDefaultPort(int32_t port) { port_ = port; }

  // Starts listening on DefaultPort(); raises Exception when it cannot (the
  // port in use).
  void Start();
  // Stops listening, ends every connection and joins every thread.
  void Stop();
  bool Active() const;

 private:
  struct Impl;
  Handler handler_;
  std::atomic<int32_t> port_{1976};
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmora
