// What the web administration makes of a client's address (the text of
// TzeHTTPRequest::PeerAddress) and, for a client on this machine, of the
// user owning its socket: which share of the server's places and of the
// login pacing it counts against, whether it is this machine, and whether
// it is the machine's administrator. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// The key an address is counted under: an IPv4 address as it is; an IPv6
// address by its /64 prefix ("2001:db8:1:2::/64"), since one host commonly
// holds a whole /64; an IPv4-mapped IPv6 address as its IPv4 address. Text
// that is no address is its own key.
std::string PeerKey(std::string_view address);

// The key a connection is counted under. A loopback peer is a user, not an
// address: all its loopback addresses, IPv4 and IPv6, count as one peer,
// keyed by the uid owning its socket ("uid 1000"); loopback peers whose
// owner is unknown share the one key kUnknownLocalPeer. Any other address
// has the key of PeerKey(address).
std::string PeerKey(std::string_view address, std::optional<uint32_t> loopback_uid);
inline constexpr const char* kUnknownLocalPeer = "loopback, owner unknown";

// True for root and for the user this program runs as: the users who may
// change the settings without a login, and whose connections always find a
// place.
bool IsRootOrProgramUser(uint32_t uid);

// True for 127.0.0.0/8, ::1 and an IPv4-mapped loopback address
// (::ffff:127.x.y.z); false for anything else, text that is no address
// included.
bool IsLoopbackPeer(std::string_view address);

}  // namespace zelmora
