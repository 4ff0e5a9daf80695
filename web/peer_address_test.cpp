// Client addresses as the server and the settings action count them.
#include "web/peer_address.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/socket_owner.h"
#include "platform/trusted_file.h"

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

// A loopback peer is its user: every loopback address of one uid is one key,
// an unknown owner shares one key with every other unknown one, and an
// owner never changes the key of an address elsewhere.
TEST(PeerAddressTest, LoopbackPeersAreKeyedByTheirUser) {
  const std::optional<uint32_t> unknown;
  struct Case {
    const char* address;
    std::optional<uint32_t> uid;
    const char* key;
  } cases[] = {
      {"127.0.0.1", 1000, "uid 1000"},
      {"127.0.0.7", 1000, "uid 1000"},
      {"127.255.0.1", 1000, "uid 1000"},
      {"::1", 1000, "uid 1000"},
      {"::ffff:127.0.0.9", 1000, "uid 1000"},
      {"127.0.0.1", 0, "uid 0"},
      {"127.0.0.1", unknown, kUnknownLocalPeer},
      {"::1", unknown, kUnknownLocalPeer},
      {"192.0.2.1", 1000, "192.0.2.1"},
      {"2001:db8:1:2::1", 0, "2001:db8:1:2::/64"},
      {"", unknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(PeerKey(c.address, c.uid), c.key);
  }
  EXPECT_TRUE(IsRootOrProgramUser(0));
  EXPECT_TRUE(IsRootOrProgramUser(ProgramUser()));
  EXPECT_FALSE(IsRootOrProgramUser(ProgramUser() == 61999 ? 61998 : 61999));
}

}  // namespace
}  // namespace zelmora
