// A TCP proxy on 127.0.0.1 for fault-injection tests: it forwards one client
// connection at a time to a server and can, per connection, cut the
// conversation or stall it once a chosen number of bytes has passed in one
// direction, and run a hook when the server sends a chosen text (before the
// client gets that text, so the client is still waiting for it). It keeps
// the bytes of the latest connection in both directions.
//
// Configure it from the test's thread between connections; the hook runs on
// the proxy's thread while the test's thread is blocked in the client.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/mutex.h"
#include "testsupport/loopback_server.h"

namespace zelmora::testing {

class FaultProxy {
 public:
  enum class Fault {
    None,
    Cut,    // the connection is closed in both directions (an orderly FIN)
    Stall,  // nothing more is forwarded in that direction; the connection stays open
  };
  enum class Direction { ToClient, ToServer };
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  explicit FaultProxy(uint16_t target_port);

  uint16_t Port() const { return server_.Port(); }

  // For the following connections: the fault strikes once `after` bytes
  // have been forwarded in `direction`.
  void Inject(Fault fault, Direction direction, uint64_t after) EXCLUDES(lock_);
  void Heal() { Inject(Fault::None, Direction::ToClient, kNever); }

  // Runs `hook` once, the `nth` time (from 1) that the server's bytes of a
  // connection hold `text`: the bytes before that text are forwarded first,
  // the text and what follows only after the hook. Replaces any earlier
  // hook; an empty text removes it.
  void OnServerText(std::string text, int nth, std::function<void()> hook) EXCLUDES(lock_);

  // The bytes forwarded in the latest connection, each direction's kept
  // before they reach the other side: all a finished conversation sent.
  std::string ToClient() const EXCLUDES(lock_);
  std::string ToServer() const EXCLUDES(lock_);

 private:
  struct Plan {
    Fault fault = Fault::None;
    Direction direction = Direction::ToClient;
    uint64_t after = kNever;
  };
  struct Hook {
    std::string text;
    int nth = 0;
    std::function<void()> action;
  };
  void Relay(std::unique_ptr<TcpConnection> client);
  void PumpToClient(TcpConnection& server, TcpConnection& client, const Plan& plan, Hook hook);
  void PumpToServer(TcpConnection& client, TcpConnection& server, const Plan& plan);

  uint16_t target_port_;
  mutable Mutex lock_;
  Plan plan_ GUARDED_BY(lock_);
  Hook hook_ GUARDED_BY(lock_);
  std::string to_client_ GUARDED_BY(lock_);
  std::string to_server_ GUARDED_BY(lock_);
  LoopbackServer server_;  // last: it calls Relay on its thread
};

}  // namespace zelmora::testing
