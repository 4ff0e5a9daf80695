#include "platform/socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace zelmora {

namespace {

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d).
bool IsV4Mapped(const sockaddr_in6& address) { return IN6_IS_ADDR_V4MAPPED(&address.sin6_addr); }

// Copies an address and port into a socket id; v4 takes the mapped
// address's last four bytes.
void Put(const sockaddr_storage& from, bool as_v4, __be32 (&address)[4], __be16& port) {
  if (from.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(from);
    address[0] = in.sin_addr.s_addr;
    port = in.sin_port;
    return;
  }
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(from);
  if (as_v4) {
    std::memcpy(&address[0], &in6.sin6_addr.s6_addr[12], 4);
  } else {
    std::memcpy(address, in6.sin6_addr.s6_addr, 16);
  }
  port = in6.sin6_port;
}

// The lookup key of the socket at the other end: its source is our peer,
// its destination is us. False when the two addresses cannot be one
// connection's.
bool PeerSocketId(const sockaddr_storage& peer, const sockaddr_storage& local,
                  inet_diag_req_v2& request) {
  bool v4;
  if (peer.ss_family == AF_INET && local.ss_family == AF_INET) {
    v4 = true;
  } else if (peer.ss_family == AF_INET6 && local.ss_family == AF_INET6) {
    const bool peer_mapped = IsV4Mapped(reinterpret_cast<const sockaddr_in6&>(peer));
    if (peer_mapped != IsV4Mapped(reinterpret_cast<const sockaddr_in6&>(local))) return false;
    v4 = peer_mapped;  // the connection itself is IPv4: looked up as one
  } else {
    return false;
  }
  request.sdiag_family = v4 ? AF_INET : AF_INET6;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0U;
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  Put(peer, v4, request.id.idiag_src, request.id.idiag_sport);
  Put(local, v4, request.id.idiag_dst, request.id.idiag_dport);
  return true;
}

// An answer's address as asked: an IPv6 socket carrying an IPv4 connection
// is reported with mapped addresses, taken back to IPv4 here.
bool SameAddress(uint8_t answer_family, const __be32 (&answer)[4], uint8_t asked_family,
                 const __be32 (&asked)[4]) {
  if (asked_family == AF_INET6) {
    return answer_family == AF_INET6 && std::memcmp(answer, asked, 16) == 0;
  }
  if (answer_family == AF_INET) return answer[0] == asked[0];
  return answer_family == AF_INET6 && answer[0] == 0 && answer[1] == 0 &&
         answer[2] == htonl(0xffff) && answer[3] == asked[0];
}

// The answer is the socket asked for, one that a process holds open: an
// entry without an inode (a connection in TIME_WAIT, a half-open one, one
// whose process has closed it) is reported with uid 0 and stands for
// nobody, and a listening socket that the lookup falls back on when the
// peer's socket is gone is not the peer.
bool IsThePeersOpenSocket(const inet_diag_msg& answer, const inet_diag_req_v2& asked) {
  return answer.idiag_inode != 0 && answer.idiag_state != TCP_LISTEN &&
         answer.id.idiag_sport == asked.id.idiag_sport &&
         answer.id.idiag_dport == asked.id.idiag_dport &&
         SameAddress(answer.idiag_family, answer.id.idiag_src, asked.sdiag_family,
                     asked.id.idiag_src) &&
         SameAddress(answer.idiag_family, answer.id.idiag_dst, asked.sdiag_family,
                     asked.id.idiag_dst);
}

}  // namespace

std::optional<uint32_t> PeerSocketOwner(int fd) {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  socklen_t peer_length = sizeof peer;
  socklen_t local_length = sizeof local;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) {
    return std::nullopt;
  }
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  if (!PeerSocketId(peer, local, request.body)) return std::nullopt;
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;

  UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (diag.Get() < 0) return std::nullopt;
  const timeval limit{1, 0};
  ::setsockopt(diag.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.Get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char buffer[8192];
  // The kernel answers at once, in one datagram; a few reads at most.
  for (int reads = 0; reads < 4; ++reads) {
    ssize_t received = ::recv(diag.Get(), buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return std::nullopt;
    const size_t length = static_cast<size_t>(received);
    size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= length) {
      const auto* message = reinterpret_cast<const nlmsghdr*>(buffer + offset);
      if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > length - offset) break;
      offset += NLMSG_ALIGN(message->nlmsg_len);
      if (message->nlmsg_seq != request.header.nlmsg_seq) continue;
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error: none
      if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
      const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      if (!IsThePeersOpenSocket(*answer, request.body)) return std::nullopt;
      return answer->idiag_uid;
    }
  }
  return std::nullopt;
}

}  // namespace zelmora
