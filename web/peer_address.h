// What the web administration makes of a client's address (the text of
// TzeHTTPRequest::PeerAddress): which share of the server's places and of
// the login pacing it counts against, and whether it is this machine.
// Plain functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// The key an address is counted under: an IPv4 address as it is; an IPv6
// address by its /64 prefix ("2001:db8:1:2::/64"), since one host commonly
// holds a whole /64; an IPv4-mapped IPv6 address as its IPv4 address. Text
// that is no address is its own key.
std::string PeerKey(std::string_view address);

// True for 127.0.0.0/8, ::1 and an IPv4-mapped loopback address
// (::ffff:127.x.y.z); false for anything else, text that is no address
// included.
bool IsLoopbackPeer(std::string_view address);

}  // namespace zelmora
