#include "testsupport/scripted_sync_server.h"

#include <chrono>

#include "exchange/borrowed_connection_stream.h"
#include "exchange/tcp_client.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"

namespace zelmora::testing {

ScriptedSyncServer::ScriptedSyncServer(std::string task_list, std::string content)
    : task_list_(std::move(task_list)),
      content_(std::move(content)),
      server_([this](std::unique_ptr<TcpConnection> connection) { Serve(std::move(connection)); }) {
}

std::string ScriptedSyncServer::Received() const {
  std::lock_guard guard(lock_);
  return received_;
}

std::string ScriptedSyncServer::ReceivedWhenClosed() const {
  std::unique_lock guard(lock_);
  closed_changed_.wait_for(guard, std::chrono::seconds(5), [this] { return closed_ > 0; });
  return received_;
}

std::vector<std::string> ScriptedSyncServer::Snapshots() const {
  std::lock_guard guard(lock_);
  return snapshots_;
}

int ScriptedSyncServer::Connections() const {
  std::lock_guard guard(lock_);
  return connections_;
}

void ScriptedSyncServer::HoldGetFile(int n) {
  std::lock_guard guard(lock_);
  hold_at_ = n;
}

bool ScriptedSyncServer::WaitUntilHeld() {
  std::unique_lock guard(lock_);
  return held_changed_.wait_for(guard, std::chrono::seconds(10), [this] { return holding_; });
}

void ScriptedSyncServer::Release() {
  {
    std::lock_guard guard(lock_);
    hold_at_ = 0;
    holding_ = false;
  }
  held_changed_.notify_all();
}

void ScriptedSyncServer::Serve(std::unique_ptr<TcpConnection> connection) {
  {
    std::lock_guard guard(lock_);
    ++connections_;
  }
  TzeTCPClient wire;
  wire.Connect(std::make_unique<BorrowedConnectionStream>(*connection));
  try {
    wire.Write("200 scripted\r\n");
    for (;;) {
      std::string line = wire.ReadLine();
      {
        std::lock_guard guard(lock_);
        received_ += line + "\n";
      }
      if (line == "Hello") {
        wire.Write("201 hello\r\n");
      } else if (line.rfind("Sync ", 0) == 0) {
        wire.Write("202 go\r\n");
        std::string snapshot;
        ReceiveStream(wire, snapshot);
        {
          std::lock_guard guard(lock_);
          snapshots_.push_back(snapshot);
        }
        SendStream(wire, task_list_);
      } else if (line.rfind("GetFile ", 0) == 0) {
        {
          std::unique_lock guard(lock_);
          if (++get_files_ == hold_at_) {
            holding_ = true;
            held_changed_.notify_all();
            held_changed_.wait(guard, [this] { return !holding_; });
          }
        }
        wire.Write("203 file\r\n");
        SendStream(wire, content_);
      } else {
        wire.Write("500 unknown\r\n");
      }
    }
  } catch (const Exception&) {
    // The client closed the connection.
  }
  std::lock_guard guard(lock_);
  ++closed_;
  closed_changed_.notify_all();
}

}  // namespace zelmora::testing
