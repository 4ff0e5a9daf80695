// The range of the synchronisation server's TCP port: 1 to 65533, so that the
// web administration's port (the server's + 2) is a port as well. Used by the
// configuration file, the module's initial values and the settings action.
// Thread-safe.
#pragma once

#include <cstdint>

namespace zelmora {

// The server's port when the configuration names none (and the module's
// before it is loaded).
inline constexpr int32_t kDefaultServerPort = 1974;

// The web administration always listens two ports above the server's.
inline constexpr int32_t WebPortOf(int32_t server_port) { return server_port + 2; }

inline constexpr int32_t kLowestServerPort = 1;
inline constexpr int32_t kHighestServerPort = 65533;

inline bool IsServerPortInRange(int32_t port) {
  return port >= kLowestServerPort && port <= kHighestServerPort;
}

}  // namespace zelmora
