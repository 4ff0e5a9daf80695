// Who holds the other end of a TCP connection made on this machine: the
// kernel's socket diagnostics (NETLINK_SOCK_DIAG) are asked for the one
// socket whose own address and port are the connection's peer's and whose
// far end is ours, and tell the uid that owns it (what `ss -e` shows).
// Thread-safe: each call uses a netlink socket of its own.
#pragma once

#include <cstdint>
#include <optional>

namespace zelmora {

// The uid owning the socket at the other end of the connected TCP socket
// `fd`, when that end is a socket of this network namespace that a process
// still holds open. nullopt when it cannot be learned: the peer is on
// another machine, has closed its socket (a closing or half-open entry
// carries no owner; the kernel reports uid 0 for it, which is never taken),
// the addresses are of two families, or the kernel does not answer within
// a second. IPv4, IPv6 and IPv4-mapped IPv6 addresses.
std::optional<uint32_t> PeerSocketOwner(int fd);

}  // namespace zelmora
