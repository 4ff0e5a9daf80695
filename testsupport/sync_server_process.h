// The reference sync server (zelmora-sync-server) as a child process serving
// a folder on an ephemeral loopback port, for end-to-end tests. Started by
// the constructor, stopped with SIGTERM by the destructor; both on the
// test's thread. Test binaries that use it depend on the server's target so
// that the binary is built first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zelmora::testing {

// zelmora-sync-server --root ROOT --port 0.
class SyncServerProcess {
 public:
  explicit SyncServerProcess(const std::string& root);
  ~SyncServerProcess();
  SyncServerProcess(const SyncServerProcess&) = delete;
  SyncServerProcess& operator=(const SyncServerProcess&) = delete;

  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace zelmora::testing
