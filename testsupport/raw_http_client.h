// Test helper: a raw TCP client on loopback that sends bytes exactly as given
// and reads everything until the server closes, so tests see the answer byte
// for byte. Header-only; used by the web tests and benchmarks only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "testsupport/other_user.h"

namespace zelmora::testing {

// The headers every answer ends with, the blank line included: no other
// site may show it in a frame.
inline constexpr const char* kClosingHeaders =
    "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"
    "Server: ZelmoraC\r\n\r\n";

class RawConnection {
 public:
  explicit RawConnection(int port, bool ipv6 = false)
      : RawConnection(ipv6 ? "::1" : "127.0.0.1", port) {}
  // To the address `to`, from the address `from` when given (any 127.x.y.z
  // binds on loopback, so one machine plays several clients).
  RawConnection(const std::string& to, int port, const std::string& from = "") {
    const bool ipv6 = to.find(':') != std::string::npos;
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    timeval timeout{10, 0};  // a hung server fails the test instead of hanging it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_storage target = Address(to, port);
    if (!from.empty()) {
      sockaddr_storage source = Address(from, 0);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd_);
        throw std::runtime_error("bind to " + from + " failed");
      }
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
  }
  // A connected socket made elsewhere (by another user's process, say).
  explicit RawConnection(UniqueFd socket) : fd_(socket.Release()) {}
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Release() { return std::exchange(fd_, -1); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may close early (limits); the answer tells
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
  int fd() const { return fd_; }

  // Everything until the server closes (or 10 s pass without data).
  std::string ReadAll() {
    std::string all;
    char buffer[16384];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return all;
      all.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  static sockaddr_storage Address(const std::string& text, int port) {
    sockaddr_storage storage{};
    if (text.find(':') != std::string::npos) {
      auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
      address->sin6_family = AF_INET6;
      address->sin6_port = htons(static_cast<uint16_t>(port));
      if (::inet_pton(AF_INET6, text.c_str(), &address->sin6_addr) != 1) {
        throw std::runtime_error("not an address: " + text);
      }
    } else {
      auto* address = reinterpret_cast<sockaddr_in*>(&storage);
      address->sin_family = AF_INET;
      address->sin_port = htons(static_cast<uint16_t>(port));
      if (::inet_pton(AF_INET, text.c_str(), &address->sin_addr) != 1) {
        throw std::runtime_error("not an address: " + text);
      }
    }
    return storage;
  }

  int fd_ = -1;
};

// Sends the request and returns the whole answer.
// Standard base64 of the bytes, padded.
inline std::string Base64(const std::string& text) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : text) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += digits[(buffer >> bits) & 63];
    }
  }
  if (bits > 0) out += digits[(buffer << (6 - bits)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// The header line of an HTTP Basic login, line end included.
inline std::string Basic(const std::string& name, const std::string& password) {
  return "Authorization: Basic " + Base64(name + ":" + password) + "\r\n";
}

// `count` connections that a child switched to `uid` opens to `to`:`port`,
// the i-th from the address `from(i)` when given; the kernel counts them as
// that user's (testsupport/other_user.h).
inline std::vector<std::unique_ptr<RawConnection>> ConnectAsUser(
    uint32_t uid, int count, const std::string& to, int port,
    const std::function<std::string(int)>& from = nullptr) {
  int made = 0;  // counted in the child
  std::vector<UniqueFd> sockets = SocketsOfUser(uid, count, [&] {
    return RawConnection(to, port, from ? from(made++) : std::string()).Release();
  });
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (UniqueFd& socket : sockets) {
    connections.push_back(std::make_unique<RawConnection>(std::move(socket)));
  }
  return connections;
}

// One whole exchange made by a child switched to `uid`.
inline std::string RawExchangeAsUser(uint32_t uid, const std::string& to, int port,
                                     const std::string& request, const std::string& from = "") {
  return RunAsUser(uid, [&] {
    RawConnection connection(to, port, from);
    connection.Send(request);
    return connection.ReadAll();
  });
}

inline std::string RawExchange(int port, std::string_view request, bool ipv6 = false) {
  RawConnection connection(port, ipv6);
  connection.Send(request);
  return connection.ReadAll();
}
inline std::string RawExchange(const std::string& to, int port, std::string_view request,
                               const std::string& from = "") {
  RawConnection connection(to, port, from);
  connection.Send(request);
  return connection.ReadAll();
}

// As RawExchange, but asks again, at most `attempts` times a millisecond
// apart, while the server answers 503 (full). A connection the client has
// closed keeps its places until the server's thread has seen the close,
// which lags by several requests when there are more busy threads than
// cores; a test of what is served, not of the cap, asks again then.
inline std::string RawExchangeWhenServed(const std::string& to, int port, std::string_view request,
                                         const std::string& from = "", int attempts = 500) {
  std::string answer;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    answer = RawExchange(to, port, request, from);
    if (answer.rfind("HTTP/1.1 503 ", 0) != 0) break;
    ::usleep(1000);
  }
  return answer;
}

struct ParsedAnswer {
  std::string StatusLine;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  std::string Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return value;
      }
    }
    return "<absent>";
  }
};

inline ParsedAnswer ParseAnswer(const std::string& raw) {
  ParsedAnswer answer;
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return answer;
  std::string head = raw.substr(0, head_end);
  answer.Body = raw.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  answer.StatusLine = head.substr(0, line_end);
  while (line_end != std::string::npos) {
    size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value_start = line.find_first_not_of(' ', colon + 1);
    answer.Headers.emplace_back(line.substr(0, colon),
                                value_start == std::string::npos ? "" : line.substr(value_start));
  }
  return answer;
}

}  // namespace zelmora::testing
