// The reference synchronisation server: accepts clients on one thread and
// serves each on a thread of its own, at most kMaxConnections at a time (a
// client beyond them gets one refusal line and is closed) and each until it
// stays idle for the idle limit. Start() and Stop() are called from one
// controlling thread; Stop() closes the listener and every live connection
// and joins all threads, so the server can always be shut down.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "platform/mutex.h"
#include "tools/sync-server/project_store.h"
#include "tools/sync-server/sync_session.h"

namespace zelmora {

class TcpConnection;
class TcpListener;

class SyncServer {
 public:
  // Clients served at once at most: threads, descriptors and scans are
  // bounded by it, whoever connects.
  static constexpr size_t kMaxConnections = 64;
  // The line a client beyond them gets before its connection is closed.
  static constexpr const char* kRefusal = "421 Too many connections, try again later";

  // `root` is the projects' folder in Windows-1250; binds at once (raises
  // the socket error when it cannot). `now`: see ServerClock; `idle`: see
  // ServeClient.
  SyncServer(std::string root, const std::string& bind_address, uint16_t port, ServerLog log,
             ServerClock now = {}, std::chrono::milliseconds idle = kDefaultIdleLimit);
  ~SyncServer();
  SyncServer(const SyncServer&) = delete;
  SyncServer& operator=(const SyncServer&) = delete;

  uint16_t Port() const;
  void Start();
  void Stop() EXCLUDES(clients_lock_);

 private:
  struct Client {
    std::unique_ptr<TcpConnection> connection;
    std::thread thread;
    // Guarded by clients_lock_, which a GUARDED_BY in this struct cannot
    // name (it is the server's).
    bool done = false;
  };

  void AcceptLoop() EXCLUDES(clients_lock_);
  // Joins the clients that are done; the number still served.
  size_t JoinFinishedClients() EXCLUDES(clients_lock_);

  ProjectStore store_;
  ServerLog log_;
  ServerClock now_;
  std::chrono::milliseconds idle_;
  std::unique_ptr<TcpListener> listener_;
  std::thread accept_thread_;
  Mutex clients_lock_;
  std::list<Client> clients_ GUARDED_BY(clients_lock_);
};

}  // namespace zelmora
