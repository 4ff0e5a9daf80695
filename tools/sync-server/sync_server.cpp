/*
 * Accepts connections on one thread and serves each on its own, with clients_ as the state they
 * share. AcceptLoop() adds an entry and starts its thread, which sets done after ServeClient()
 * returns; JoinFinishedClients() or Stop() then takes the entry out and joins it. Both join
 * outside clients_lock_, because a client thread needs that lock to set done.
 */
#include "tools/sync-server/sync_server.h"

#include "platform/exception.h"
#include "platform/tcp_socket.h"

namespace zelmora {

SyncServer::SyncServer(std::string root, const std::string& bind_address, uint16_t port,
                       ServerLog log, ServerClock now, std::chrono::milliseconds idle)
    : store_(std::move(root)),
      log_(std::move(log)),
      now_(std::move(now)),
      idle_(idle),
      listener_(std::make_unique<TcpListener>(bind_address, port)) {}

SyncServer::~SyncServer() { Stop(); }

uint16_t SyncServer::Port() const { return listener_->Port(); }

void SyncServer::Start() {
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

void SyncServer::Stop() {
  // The listener goes first: once the accept thread has ended, no client can be added behind the
  // loop below.
  listener_->Close();
  if (accept_thread_.joinable()) accept_thread_.join();
  std::list<Client> clients;
  {
    MutexLock guard(clients_lock_);
    for (Client& client : clients_) client.connection->Close();
    // splice keeps the nodes where they are, so the reference each client thread holds stays
    // valid.
    clients.splice(clients.end(), clients_);
  }
  for (Client& client : clients) client.thread.join();
}

void SyncServer::AcceptLoop() {
  for (;;) {
    std::unique_ptr<TcpConnection> connection;
    try {
      connection = listener_->Accept();
    } catch (const Exception& e) {
      if (log_) log_("accept failed: " + e.Message());
      return;
    }
    if (!connection) return;
    if (JoinFinishedClients() >= kMaxConnections) {
      // A fresh socket's send buffer is empty: the line goes out at once.
      try {
        connection->WriteAll(std::string(kRefusal) + "\r\n", std::chrono::seconds(1));
      } catch (const Exception&) {
      }
      if (log_) log_(connection->PeerText() + " refused: " + kRefusal);
      connection->Close();
      continue;
    }
    // Held until the thread is stored, so a client that ends at once cannot be marked done before
    // there is a thread to join.
    MutexLock guard(clients_lock_);
    Client& client = clients_.emplace_back();
    client.connection = std::move(connection);
    client.thread = std::thread([this, &client] {
      ServeClient(store_, *client.connection, log_, now_, idle_);
      // A conversation that cannot go on ends here, not when the next
      // client's arrival has the connection reaped.
      client.connection->Close();
      MutexLock done_guard(clients_lock_);
      client.done = true;
    });
  }
}

size_t SyncServer::JoinFinishedClients() {
  std::list<Client> finished;
  size_t served = 0;
  {
    MutexLock guard(clients_lock_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      // Taken before the splice, after which the iterator would step through finished.
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), clients_, it);
      it = next;
    }
    served = clients_.size();
  }
  for (Client& client : finished) client.thread.join();
  return served;
}

}  // namespace zelmora
