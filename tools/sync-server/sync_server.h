// The reference synchronisation server: accepts clients on one thread and
// serves each on a thread of its own. Start() and Stop() are called from one
// controlling thread; Stop() closes the listener and every live connection
// and joins all threads, so the server can always be shut down.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/sync-server/project_store.h"
#include "tools/sync-server/sync_session.h"

namespace zelmora {

class TcpConnection;
class TcpListener;

class SyncServer {
 public:
  // `root` is the projects' folder in Windows-1250; binds at once (raises
  // the socket error when it cannot). `now`: see ServerClock.
  SyncServer(std::string root, const std::string& bind_address, uint16_t port, ServerLog log,
             ServerClock now = {});
  ~SyncServer();
  SyncServer(const SyncServer&) = delete;
  SyncServer& operator=(const SyncServer&) = delete;

  uint16_t Port() const;
  void Start();
  void Stop();

 private:
  struct Client {
    std::unique_ptr<TcpConnection> connection;
    std::thread thread;
    bool done = false;  // guarded by clients_lock_
  };

  void AcceptLoop();
  void JoinFinishedClients();

  ProjectStore store_;
  ServerLog log_;
  ServerClock now_;
  std::unique_ptr<TcpListener> listener_;
  std::thread accept_thread_;
  std::mutex clients_lock_;
  std::list<Client> clients_;  // guarded by clients_lock_
};

}  // namespace zelmora
