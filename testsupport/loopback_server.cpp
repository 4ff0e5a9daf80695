/*
 * Serves connections one after another on a background thread, whose loop ends when Accept returns
 * null; the destructor closes the listener before it joins that thread.
 */
#include "testsupport/loopback_server.h"

#include "platform/tcp_socket.h"

namespace zelmora::testing {

LoopbackServer::LoopbackServer(Serve serve)
    : listener_(std::make_unique<TcpListener>("127.0.0.1", 0)) {
  thread_ = std::thread([this, serve = std::move(serve)] {
    while (std::unique_ptr<TcpConnection> connection = listener_->Accept()) {
      serve(std::move(connection));
    }
  });
}

LoopbackServer::~LoopbackServer() {
  listener_->Close();
  thread_.join();
}

uint16_t LoopbackServer::Port() const { return listener_->Port(); }

}  // namespace zelmora::testing
