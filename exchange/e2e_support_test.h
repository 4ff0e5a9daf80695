// Test helpers for the end-to-end tests of the synchronisation: the real
// reference server as a child process, a proxy that cuts a conversation
// after a chosen byte, and a scripted server that sends a fixed task list.
// Each is created and destroyed on the test's thread; their own threads are
// joined by their destructors.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelmora {
class TcpListener;
}

namespace zelmora::testing {

// zelmora-sync-server --root ROOT --port 0, stopped with SIGTERM.
class SyncServerProcess {
 public:
  explicit SyncServerProcess(const std::string& root);
  ~SyncServerProcess();
  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// Forwards connections to 127.0.0.1:target, one at a time. Once the set
// number of bytes has passed in one direction, it ends the conversation:
// the client sees the connection closed after exactly those bytes.
class CuttingProxy {
 public:
  static constexpr uint64_t kNoCut = std::numeric_limits<uint64_t>::max();

  explicit CuttingProxy(uint16_t target_port);
  ~CuttingProxy();
  uint16_t Port() const;

  // For the following connections.
  void SetCut(uint64_t server_to_client, uint64_t client_to_server) {
    cut_to_client_ = server_to_client;
    cut_to_server_ = client_to_server;
  }
  // Bytes forwarded in the latest connection.
  uint64_t ToClient() const { return to_client_; }
  uint64_t ToServer() const { return to_server_; }

 private:
  void Serve();

  uint16_t target_port_;
  std::unique_ptr<TcpListener> listener_;
  std::atomic<uint64_t> cut_to_client_{kNoCut};
  std::atomic<uint64_t> cut_to_server_{kNoCut};
  std::atomic<uint64_t> to_client_{0};
  std::atomic<uint64_t> to_server_{0};
  std::thread thread_;
};

// Greets, says hello, answers every "Sync" with `task_list` and every
// "GetFile" with `content`.
class ScriptedServer {
 public:
  ScriptedServer(std::string task_list, std::string content);
  ~ScriptedServer();
  uint16_t Port() const;
  // Every line the client sent, each followed by "\n".
  std::string Received() const;

 private:
  void Serve();

  std::string task_list_;
  std::string content_;
  std::unique_ptr<TcpListener> listener_;
  mutable std::mutex lock_;
  std::string received_;  // guarded by lock_
  std::thread thread_;
};

}  // namespace zelmora::testing
