// The range of the synchronisation server's TCP port: 1 to 65533, so that the
// web administration's port (the server's + 2) is a port as well. Used by the
// configuration file and the settings action. Thread-safe.
#pragma once

#include <cstdint>

namespace zelmora {

inline constexpr int32_t kLowestServerPort = 1;
inline constexpr int32_t kHighestServerPort = 65533;

inline bool IsServerPortInRange(int32_t port) {
  return port >= kLowestServerPort && port <= kHighestServerPort;
}

}  // namespace zelmora
