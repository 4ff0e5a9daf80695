#include "web/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "platform/socket_wait.h"
#include "web/http_connection.h"

namespace zelmora {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// One accepted connection and the thread serving it. fd is the socket's
// descriptor while the socket is open, -1 after; guarded by Impl::lock.
struct Connection {
  std::thread thread;
  int fd = -1;
  bool done = false;
};

}  // namespace

struct TzeHTTPServer::Impl {
  explicit Impl(const Handler& h) : handler(h), retry_timer(io) {}

  const Handler& handler;
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;  // used on the accept thread
  asio::steady_timer retry_timer;
  std::thread accept_thread;

  std::mutex lock;
  bool stopping = false;                               // guarded by lock
  std::list<std::unique_ptr<Connection>> connections;  // guarded by lock

  void Accept(tcp::acceptor& acceptor);
  void Launch(tcp::socket socket);
  void ReapFinished();  // lock held
  bool Listen(int32_t port, int32_t& bound_port, std::string& error);
};

bool TzeHTTPServer::Impl::Listen(int32_t port, int32_t& bound_port, std::string& error) {
  boost::system::error_code ec;
  auto v4 = std::make_unique<tcp::acceptor>(io);
  v4->open(tcp::v4(), ec);
  if (!ec) v4->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) v4->bind(tcp::endpoint(asio::ip::address_v4::any(), static_cast<uint16_t>(port)), ec);
  if (!ec) v4->listen(kListenBacklog, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  bound_port = v4->local_endpoint().port();
  acceptors.push_back(std::move(v4));

  // IPv6 where the system has it; its own socket, so both families listen.
  auto v6 = std::make_unique<tcp::acceptor>(io);
  v6->open(tcp::v6(), ec);
  if (ec) return true;  // no IPv6 on this system
  v6->set_option(asio::ip::v6_only(true), ec);
  if (!ec) v6->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) v6->bind(tcp::endpoint(asio::ip::address_v6::any(), static_cast<uint16_t>(bound_port)), ec);
  if (ec == asio::error::address_family_not_supported || ec == boost::system::errc::address_not_available) {
    return true;
  }
  if (!ec) v6->listen(kListenBacklog, ec);
  if (ec) {
    error = ec.message();
    acceptors.clear();
    return false;
  }
  acceptors.push_back(std::move(v6));
  return true;
}

void TzeHTTPServer::Impl::Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](const boost::system::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      Launch(std::move(socket));
      Accept(acceptor);
      return;
    }
    // Out of descriptors or memory: try again shortly instead of spinning.
    retry_timer.expires_after(std::chrono::milliseconds(50));
    retry_timer.async_wait([this, &acceptor](const boost::system::error_code& wait_ec) {
      if (!wait_ec && acceptor.is_open()) Accept(acceptor);
    });
  });
}

void TzeHTTPServer::Impl::ReapFinished() {
  for (auto it = connections.begin(); it != connections.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void TzeHTTPServer::Impl::Launch(tcp::socket socket) {
  std::lock_guard<std::mutex> guard(lock);
  ReapFinished();
  if (stopping) return;  // the socket closes here
  auto connection = std::make_unique<Connection>();
  Connection* c = connection.get();
  c->fd = socket.native_handle();
  try {
    c->thread = std::thread([this, c, s = std::move(socket)]() mutable {
      ServeHTTPConnection(s, handler);
      {
        std::lock_guard<std::mutex> done_guard(lock);
        c->fd = -1;
        c->done = true;
      }
      boost::system::error_code ignored;
      s.close(ignored);
    });
  } catch (const std::system_error&) {
    return;  // no thread to be had: the connection is dropped
  }
  connections.push_back(std::move(connection));
}

TzeHTTPServer::TzeHTTPServer(Handler handler) : handler_(std::move(handler)) {}

TzeHTTPServer::~TzeHTTPServer() { Stop(); }

void TzeHTTPServer::Start() {
  if (active_) return;
  auto impl = std::make_unique<Impl>(handler_);
  int32_t port = port_;
  int32_t bound_port = 0;
  std::string error;
  bool listening = false;
  // An ephemeral port is chosen for IPv4; should IPv6 have it taken, pick again.
  for (int attempt = 0; attempt < (port == 0 ? 20 : 1) && !listening; ++attempt) {
    impl->acceptors.clear();
    listening = impl->Listen(port, bound_port, error);
  }
  if (!listening) {
    throw Exception(Format("Web poslužitelj ne može slušati na portu %d: %s", {port, error}));
  }
  for (auto& acceptor : impl->acceptors) impl->Accept(*acceptor);
  Impl* raw = impl.get();
  impl->accept_thread = std::thread([raw] { raw->io.run(); });
  impl_ = std::move(impl);
  listening_port_ = bound_port;
  active_ = true;
}

void TzeHTTPServer::Stop() {
  if (!impl_) return;
  Impl& impl = *impl_;
  {
    std::lock_guard<std::mutex> guard(impl.lock);
    impl.stopping = true;
  }
  asio::post(impl.io, [&impl] {
    boost::system::error_code ignored;
    for (auto& acceptor : impl.acceptors) acceptor->close(ignored);
    impl.retry_timer.cancel();
    impl.io.stop();
  });
  if (impl.accept_thread.joinable()) impl.accept_thread.join();

  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> guard(impl.lock);
    for (auto& c : impl.connections) {
      if (c->fd >= 0) ShutdownSocket(c->fd);
    }
    connections.swap(impl.connections);
  }
  for (auto& c : connections) c->thread.join();
  impl_.reset();
  listening_port_ = 0;
  active_ = false;
}

}  // namespace zelmora
