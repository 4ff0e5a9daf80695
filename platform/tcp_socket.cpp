#include "platform/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <unistd.h>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace zelmora {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

[[noreturn]] void ThrowSocketError(const boost::system::error_code& ec) {
  // System errors carry errno; use its C library text so that the message
  // reads as strerror does. Resolver errors keep their own text.
  std::string text = ec.category() == boost::system::system_category() ? SystemErrorText(ec.value())
                                                                       : ec.message();
  throw Exception(Format("Socket Error # %d\r\n%s", {ec.value(), text}));
}

[[noreturn]] void ThrowErrno(int error_number) {
  ThrowSocketError(boost::system::error_code(error_number, boost::system::system_category()));
}

}  // namespace

struct TcpConnection::State {
  asio::io_context io{1};
  tcp::socket socket{io};
  std::atomic<bool> closed{false};

  // Runs the io_context until the pending wait completes or `limit` passes.
  // Returns false on time-out (the wait is then cancelled).
  bool RunFor(Milliseconds limit) {
    io.restart();
    if (limit == kNoLimit) {
      io.run();
      return true;
    }
    io.run_for(limit);
    if (io.stopped()) return true;
    boost::system::error_code ignored;
    socket.cancel(ignored);
    io.restart();
    io.run();
    return false;
  }

  // Waits until the socket is ready for `events`; raises on time-out. A
  // plain poll() costs one system call per wait, where a reactor wait would
  // cost two; the protocol waits once per file.
  void Wait(short events, Milliseconds limit, const char* timeout_message) {
    struct pollfd entry = {socket.native_handle(), events, 0};
    int timeout = limit == kNoLimit ? -1 : static_cast<int>(limit.count());
    for (;;) {
      int n = ::poll(&entry, 1, timeout);
      if (n > 0) return;  // ready, or an error the next call reports
      if (n == 0) throw Exception(timeout_message);
      if (errno != EINTR) ThrowErrno(errno);
    }
  }
};

TcpConnection::TcpConnection(std::unique_ptr<State> state) : state_(std::move(state)) {
  boost::system::error_code ec;
  state_->socket.set_option(tcp::no_delay(true), ec);
  // Reads and writes try the system call first and only wait (with a limit)
  // when it would block: the common case costs one call.
  state_->socket.non_blocking(true, ec);
  if (ec) ThrowSocketError(ec);
}

TcpConnection::~TcpConnection() = default;

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, uint16_t port,
                                                      Milliseconds limit) {
  auto state = std::make_unique<State>();
  boost::system::error_code ec;
  tcp::resolver resolver(state->io);
  auto endpoints =
      resolver.resolve(tcp::v4(), host, std::to_string(port), tcp::resolver::numeric_service, ec);
  if (ec) ThrowSocketError(ec);

  boost::system::error_code connect_error = asio::error::would_block;
  asio::async_connect(state->socket, endpoints,
                      [&](const boost::system::error_code& result, const tcp::endpoint&) {
                        connect_error = result;
                      });
  if (!state->RunFor(limit)) throw Exception("Isteklo je vrijeme spajanja na server.");
  if (connect_error) ThrowSocketError(connect_error);
  return std::make_unique<TcpConnection>(std::move(state));
}

size_t TcpConnection::ReadSome(char* buffer, size_t capacity, Milliseconds limit) {
  if (capacity == 0) return 0;
  for (;;) {
    boost::system::error_code ec;
    size_t n = state_->socket.read_some(asio::buffer(buffer, capacity), ec);
    if (!ec) return n;
    if (ec == asio::error::eof) return 0;
    if (ec == asio::error::bad_descriptor && state_->closed) return 0;
    if (ec != asio::error::would_block && ec != asio::error::try_again) ThrowSocketError(ec);
    state_->Wait(POLLIN, limit, "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
  }
}

void TcpConnection::WriteAll(std::string_view data, Milliseconds limit) {
  WriteAll(data, std::string_view(), limit);
}

void TcpConnection::WriteAll(std::string_view first, std::string_view second, Milliseconds limit) {
  while (!first.empty() || !second.empty()) {
    std::array<asio::const_buffer, 2> pieces{asio::buffer(first.data(), first.size()),
                                             asio::buffer(second.data(), second.size())};
    boost::system::error_code ec;
    size_t n = state_->socket.write_some(pieces, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      state_->Wait(POLLOUT, limit, "Isteklo je vrijeme slanja podataka.");
      continue;
    }
    if (ec) ThrowSocketError(ec);
    size_t from_first = std::min(n, first.size());
    first.remove_prefix(from_first);
    second.remove_prefix(n - from_first);
  }
}

size_t TcpConnection::WriteNow(std::string_view data) {
  if (data.empty()) return 0;
  // POLLOUT comes only once a fair share of the send buffer is free, so
  // what is written now goes in few large pieces.
  struct pollfd entry = {state_->socket.native_handle(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) ThrowErrno(errno);
  if (ready == 0) return 0;
  boost::system::error_code ec;
  size_t n = state_->socket.write_some(asio::buffer(data.data(), data.size()), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) return 0;
  if (ec) ThrowSocketError(ec);
  return n;
}

std::chrono::microseconds TcpConnection::RoundTrip() const {
  struct tcp_info info {};
  socklen_t size = sizeof info;
  if (::getsockopt(state_->socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
    return {};
  return std::chrono::microseconds(info.tcpi_rtt);
}

void TcpConnection::SendFile(int fd, uint64_t offset, uint64_t count, Milliseconds limit) {
  off_t position = static_cast<off_t>(offset);
  while (count > 0) {
    ssize_t n = ::sendfile(state_->socket.native_handle(), fd, &position,
                           static_cast<size_t>(std::min<uint64_t>(count, 1u << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        state_->Wait(POLLOUT, limit, "Isteklo je vrijeme slanja podataka.");
        continue;
      }
      ThrowErrno(errno);
    }
    if (n == 0) ThrowErrno(EIO);  // the file is shorter than announced
    count -= static_cast<uint64_t>(n);
  }
}

void TcpConnection::Close() {
  // shutdown() is safe against a read blocked on another thread and wakes
  // it; the descriptor itself is released by the destructor.
  if (state_->closed.exchange(true)) return;
  ::shutdown(state_->socket.native_handle(), SHUT_RDWR);
}

void TcpConnection::CloseSending() { ::shutdown(state_->socket.native_handle(), SHUT_WR); }

std::string TcpConnection::PeerText() const {
  boost::system::error_code ec;
  auto peer = state_->socket.remote_endpoint(ec);
  if (ec) return "?";
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

struct TcpListener::State {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::atomic<bool> closed{false};
};

TcpListener::TcpListener(const std::string& bind_address, uint16_t port)
    : state_(std::make_unique<State>()) {
  boost::system::error_code ec;
  tcp::resolver resolver(state_->io);
  auto endpoints = resolver.resolve(tcp::v4(), bind_address, std::to_string(port),
                                    tcp::resolver::numeric_service | tcp::resolver::passive, ec);
  if (ec) ThrowSocketError(ec);
  tcp::endpoint endpoint = endpoints.begin()->endpoint();
  state_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) state_->acceptor.bind(endpoint, ec);
  if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) ThrowSocketError(ec);
}

TcpListener::~TcpListener() = default;

uint16_t TcpListener::Port() const {
  boost::system::error_code ec;
  return state_->acceptor.local_endpoint(ec).port();
}

std::unique_ptr<TcpConnection> TcpListener::Accept() {
  for (;;) {
    auto connection = std::make_unique<TcpConnection::State>();
    boost::system::error_code ec;
    int fd = ::accept4(state_->acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (state_->closed) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      ThrowErrno(errno);
    }
    connection->socket.assign(tcp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      ThrowSocketError(ec);
    }
    return std::make_unique<TcpConnection>(std::move(connection));
  }
}

void TcpListener::Close() {
  if (state_->closed.exchange(true)) return;
  // Wakes an accept() blocked on another thread.
  ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
}

}  // namespace zelmora
