// The only translation unit that includes Boost.Beast: its request parser
// reads the request line, the headers and the body within our limits.
#include "web/http_connection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <exception>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/socket_wait.h"
#include "web/html_escape.h"

namespace zelmora {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A synchronous read stream over a non-blocking socket whose reads give up at
// a deadline, so a client that stops sending cannot hold its thread forever.
class DeadlineStream {
 public:
  using executor_type = asio::ip::tcp::socket::executor_type;

  DeadlineStream(asio::ip::tcp::socket& socket, Clock::time_point deadline)
      : socket_(socket), deadline_(deadline) {}

  executor_type get_executor() { return socket_.get_executor(); }

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    for (;;) {
      size_t n = socket_.read_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      int left = RemainingMs(deadline_);
      if (left == 0 || WaitForSocket(socket_.native_handle(), false, left) != SocketWait::Ready) {
        ec = asio::error::timed_out;
        return 0;
      }
    }
  }

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  asio::ip::tcp::socket& socket_;
  Clock::time_point deadline_;
};

bool WriteAll(asio::ip::tcp::socket& socket, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    beast::error_code ec;
    size_t n = socket.write_some(asio::buffer(data.data(), data.size()), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      int left = RemainingMs(deadline);
      if (left == 0 || WaitForSocket(socket.native_handle(), true, left) != SocketWait::Ready) {
        return false;
      }
      continue;
    }
    if (ec) return false;
    data.remove_prefix(n);
  }
  return true;
}

// After the answer: stop sending, then read and drop what the client still
// sends (a second request, the rest of a refused body) until it closes, so
// that closing does not reset the connection before the client has read the
// answer. Bounded in bytes and time.
void DrainAndFinish(asio::ip::tcp::socket& socket) {
  beast::error_code ec;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
  char scratch[8192];
  size_t drained = 0;
  while (drained < 1024 * 1024) {
    size_t n = socket.read_some(asio::buffer(scratch), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      int left = RemainingMs(deadline);
      if (left == 0 || WaitForSocket(socket.native_handle(), false, left) != SocketWait::Ready) {
        return;
      }
      continue;
    }
    if (ec) return;
    drained += n;
  }
}

TzeHTTPRequest ToRequest(const http::request<http::string_body>& message) {
  TzeHTTPRequest request;
  auto method = message.method_string();
  request.Method.assign(method.data(), method.size());
  for (const auto& field : message.base()) {
    auto name = field.name_string();
    auto value = field.value();
    request.Headers.emplace_back(std::string(name.data(), name.size()),
                                 std::string(value.data(), value.size()));
  }
  auto content_type = message[http::field::content_type];
  request.ContentType.assign(content_type.data(), content_type.size());
  request.Body = message.body();
  DecodeRequestTarget(request, std::string_view(message.target().data(), message.target().size()));
  return request;
}

}  // namespace

void DispatchHTTPRequest(TzeHTTPRequest& request, const TzeHTTPServer::Gate& gate,
                         const TzeHTTPServer::Handler& handler, TzeHTTPResponse& response) {
  std::string message;
  try {
    if (gate && !gate(request, response)) return;
    // Methods are case-sensitive tokens; only these three reach the handler.
    if (request.Method != "GET" && request.Method != "HEAD" && request.Method != "POST") return;
    handler(request, response);
    return;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Internal Server Error";
  }
  response = TzeHTTPResponse();
  response.SetStatus(500, "Internal Server Error");
  // The message may quote request text; escaped like every value on a page.
  response.SetText(HtmlEscape(message));
}

bool ReadHTTPRequest(asio::ip::tcp::socket& socket, Clock::time_point connected,
                     const TzeHTTPServer::Limits& limits, TzeHTTPRequest& request,
                     std::string& refusal) {
  refusal.clear();
  beast::error_code ec;
  socket.non_blocking(true, ec);
  if (ec) return false;
  // The head has a short time of its own: a client that sends it a byte at a
  // time would otherwise keep a place for the whole request time.
  DeadlineStream head_stream(socket, connected + limits.header_time);
  Clock::time_point deadline = connected + limits.request_time;
  DeadlineStream stream(socket, deadline);
  beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  parser.header_limit(limits.header_bytes);
  parser.body_limit(limits.body_bytes);

  http::read_header(head_stream, buffer, parser, ec);
  if (!ec && !parser.is_done()) {
    // A client that waits for "100 Continue" before sending its body (curl
    // does for larger forms) is told to go on.
    const auto& header = parser.get();
    auto expect = header[http::field::expect];
    if (SameText(std::string_view(expect.data(), expect.size()), "100-continue")) {
      if (!WriteAll(socket, "HTTP/1.1 100 Continue\r\n\r\n", deadline)) return false;
    }
    http::read(stream, buffer, parser, ec);
  }

  TzeHTTPResponse response;
  if (ec == http::error::header_limit) {
    response.SetStatus(431, "Request Header Fields Too Large");
  } else if (ec == http::error::body_limit) {
    response.SetStatus(413, "Payload Too Large");
  } else if (ec && (ec == http::error::end_of_stream || ec == http::error::partial_message ||
                    ec.category() == boost::system::system_category() ||
                    ec.category() == asio::error::get_misc_category())) {
    return false;  // the client went away or stalled: nobody to answer
  } else if (ec) {
    response.SetStatus(400, "Bad Request");
  } else {
    request = ToRequest(parser.get());
    return true;
  }
  refusal = SerializeResponse(response, false);
  return false;
}

void SendHTTPAnswer(asio::ip::tcp::socket& socket, std::string_view answer,
                    const TzeHTTPServer::Limits& limits) {
  beast::error_code ec;
  socket.non_blocking(true, ec);
  if (ec) return;
  Clock::time_point deadline = Clock::now() + limits.request_time;
  if (!WriteAll(socket, answer, deadline)) return;
  DrainAndFinish(socket);
}

void RefuseHTTPConnection(asio::ip::tcp::socket& socket) {
  TzeHTTPResponse response;
  response.SetStatus(503, "Service Unavailable");
  std::string answer = SerializeResponse(response, false);
  // A fresh socket's send buffer takes these few bytes at once; whatever it
  // does not take is not waited for.
  beast::error_code ec;
  socket.non_blocking(true, ec);
  if (!ec) socket.write_some(asio::buffer(answer), ec);
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

}  // namespace zelmora
