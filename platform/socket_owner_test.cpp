// The owner of a connection's other end, asked of the kernel for real
// loopback connections: IPv4, ::1 and IPv4-mapped IPv6, made by this
// process and (as root) by another user's process, and a peer that has
// closed its socket, which has no owner to tell.
#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/trusted_file.h"
#include "platform/unique_fd.h"
#include "testsupport/other_user.h"

namespace zelmora {
namespace {

sockaddr_storage Address(const std::string& text, uint16_t port) {
  sockaddr_storage storage{};
  if (text.find(':') != std::string::npos) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr), 1) << text;
  } else {
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &in.sin_addr), 1) << text;
  }
  return storage;
}

// A listener on `address` (an IPv6 one takes IPv4 too, mapped, unless
// v6only); Port() is the port it got.
class Listener {
 public:
  Listener(const std::string& address, bool v6only) {
    sockaddr_storage where = Address(address, 0);
    fd_ = UniqueFd(::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int flag = v6only ? 1 : 0;
    if (where.ss_family == AF_INET6) ::setsockopt(fd_.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &flag, 4);
    EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    EXPECT_EQ(::listen(fd_.Get(), 4), 0);
    socklen_t length = sizeof where;
    ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&where), &length);
    port_ = ntohs(where.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(where).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(where).sin_port);
  }
  uint16_t Port() const { return port_; }
  UniqueFd Accept() { return UniqueFd(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  UniqueFd fd_;
  uint16_t port_ = 0;
};

int Connect(const std::string& to, uint16_t port, int family) {
  sockaddr_storage target = Address(to, port);
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The peer's address family as the accepting side sees it.
int PeerFamily(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
  return peer.ss_family;
}

struct Case {
  const char* name;
  const char* listen;  // the listener's address
  bool v6only;
  const char* to;  // what the client connects to
  int client_family;
  int seen_family;  // the peer's family on the accepted socket
};
const Case kCases[] = {
    {"IPv4", "127.0.0.1", false, "127.0.0.1", AF_INET, AF_INET},
    {"IPv4, another loopback address", "127.0.0.7", false, "127.0.0.7", AF_INET, AF_INET},
    {"::1", "::1", true, "::1", AF_INET6, AF_INET6},
    {"IPv4-mapped, IPv4 client", "::", false, "127.0.0.1", AF_INET, AF_INET6},
    {"IPv4-mapped, IPv6 client", "::", false, "::ffff:127.0.0.1", AF_INET6, AF_INET6},
};

// Accepts a connection that `connect` makes and asks for its owner.
void ExpectOwner(const Case& c, uint32_t uid, const std::function<int(uint16_t port)>& connect) {
  SCOPED_TRACE(c.name);
  Listener listener(c.listen, c.v6only);
  UniqueFd client(connect(listener.Port()));
  ASSERT_GE(client.Get(), 0);
  UniqueFd accepted = listener.Accept();
  ASSERT_GE(accepted.Get(), 0);
  EXPECT_EQ(PeerFamily(accepted.Get()), c.seen_family);
  EXPECT_EQ(PeerSocketOwner(accepted.Get()), uid);
}

TEST(SocketOwnerTest, TheProgramsOwnConnectionsOfEachKind) {
  for (const Case& c : kCases) {
    ExpectOwner(c, ProgramUser(),
                [&](uint16_t port) { return Connect(c.to, port, c.client_family); });
  }
}

// Made by another user's process, held by this one: still that user's.
TEST(SocketOwnerTest, AnotherUsersConnectionsOfEachKind) {
  if (!testing::CanSwitchUser()) GTEST_SKIP() << "other users need root";
  const uint32_t other = testing::OtherUid(7);
  for (const Case& c : kCases) {
    ExpectOwner(c, other, [&](uint16_t port) {
      std::vector<UniqueFd> theirs =
          testing::SocketsOfUser(other, 1, [&] { return Connect(c.to, port, c.client_family); });
      return theirs.front().Release();
    });
  }
}

// A peer that has closed its socket has no owner any more: the kernel still
// lists the closing connection, with uid 0, which must not read as root.
TEST(SocketOwnerTest, APeerThatHasClosedHasNoOwner) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Listener listener(c.listen, c.v6only);
    UniqueFd client(Connect(c.to, listener.Port(), c.client_family));
    UniqueFd accepted = listener.Accept();
    ASSERT_GE(accepted.Get(), 0);
    client.Close();
    char byte;
    ASSERT_EQ(::recv(accepted.Get(), &byte, 1, 0), 0);  // the close has arrived
    EXPECT_EQ(PeerSocketOwner(accepted.Get()), std::nullopt);
  }
  // Not a connected socket at all.
  UniqueFd unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(PeerSocketOwner(unconnected.Get()), std::nullopt);
}

}  // namespace
}  // namespace zelmora
