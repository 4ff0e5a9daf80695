// The listening half of a test server: a listener on 127.0.0.1 at an
// ephemeral port and a thread that accepts one connection at a time and
// hands it to `serve`, the next only once `serve` has returned. Create it
// last among its owner's members, so that `serve` never sees a member not
// yet built or already gone. Created and destroyed on the test's thread;
// `serve` runs on the server's own thread, joined by the destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace zelmora {
class TcpConnection;
class TcpListener;
}  // namespace zelmora

namespace zelmora::testing {

class LoopbackServer {
 public:
  using Serve = std::function<void(std::unique_ptr<TcpConnection> connection)>;

  explicit LoopbackServer(Serve serve);
  // Stops accepting; waits for the connection being served to end.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t Port() const;

 private:
  std::unique_ptr<TcpListener> listener_;
  std::thread thread_;
};

}  // namespace zelmora::testing
