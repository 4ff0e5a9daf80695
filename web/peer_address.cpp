/*
 * Turns the text of a client's address into the key it is counted under. Both PeerKey forms and
 * IsLoopbackPeer go through Parse, so an IPv4-mapped address and its plain form get the same
 * answer.
 */
#include "web/peer_address.h"

#include <boost/asio/ip/address.hpp>

#include "platform/socket_owner.h"
#include "platform/trusted_file.h"

namespace zelmora {

namespace {

namespace ip = boost::asio::ip;

// The address, with an IPv4-mapped IPv6 address made IPv4; unspecified when
// the text is no address.
ip::address Parse(std::string_view text) {
  boost::system::error_code ec;
  ip::address address = ip::make_address(std::string(text), ec);
  if (ec) return ip::address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace

std::string PeerKey(std::string_view address) {
  ip::address parsed = Parse(address);
  if (parsed.is_unspecified()) return std::string(address);
  if (parsed.is_v4()) return parsed.to_string();
  ip::address_v6::bytes_type bytes = parsed.to_v6().to_bytes();
  // Clears the host half; the rebuilt address carries no scope either, so "fe80::1%lo" becomes
  // "fe80::/64".
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return ip::address_v6(bytes).to_string() + "/64";
}

bool IsLoopbackPeer(std::string_view address) { return Parse(address).is_loopback(); }

std::string PeerKey(std::string_view address, std::optional<uint32_t> loopback_uid) {
  if (!IsLoopbackPeer(address)) return PeerKey(address);
  return loopback_uid ? "uid " + std::to_string(*loopback_uid) : kUnknownLocalPeer;
}

bool IsRootOrProgramUser(uint32_t uid) { return uid == 0 || uid == ProgramUser(); }

}  // namespace zelmora
