// Client addresses as the server and the settings action count them.
#include "web/peer_address.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(PeerAddressTest, KeysAndLoopback) {
  struct Case {
    const char* address;
    const char* key;
    bool loopback;
  } cases[] = {
      {"192.0.2.1", "192.0.2.1", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.200.3.4", "127.200.3.4", true},
      {"::1", "::/64", true},
      {"::ffff:127.0.0.1", "127.0.0.1", true},
      {"::ffff:192.0.2.1", "192.0.2.1", false},
      // One /64, one key, whatever the host part.
      {"2001:db8:1:2::1", "2001:db8:1:2::/64", false},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64", false},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64", false},
      {"fe80::1%lo", "fe80::/64", false},
      {"", "", false},
      {"localhost", "localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(PeerKey(c.address), c.key);
    EXPECT_EQ(IsLoopbackPeer(c.address), c.loopback);
  }
}

}  // namespace
}  // namespace zelmora
