/*
 * Plays the server's side of the sync conversation with fixed answers, on the thread of server_.
 * Serve takes one connection's behaviour from script_, then reads a line, records it and replies,
 * until the client closes or the script ends the conversation. The test's thread calls the other
 * methods; lock_ guards what both threads change, and two condition variables let the test wait
 * for a conversation's end or for a held GetFile.
 */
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
  MutexLock guard(lock_);
  return received_;
}

std::string ScriptedSyncServer::ReceivedWhenClosed() const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MutexLock guard(lock_);
  // closed_ is never reset, so this waits only for the first conversation to end; after that it
  // returns at once.
  while (closed_ == 0) {
    if (!closed_changed_.WaitUntil(lock_, until)) break;
  }
  return received_;
}

std::vector<std::string> ScriptedSyncServer::Snapshots() const {
  MutexLock guard(lock_);
  return snapshots_;
}

int ScriptedSyncServer::Connections() const {
  MutexLock guard(lock_);
  return connections_;
}

void ScriptedSyncServer::HoldGetFile(int n) {
  MutexLock guard(lock_);
  hold_at_ = n;
}

bool ScriptedSyncServer::WaitUntilHeld() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MutexLock guard(lock_);
  while (!holding_) {
    if (!held_changed_.WaitUntil(lock_, until)) break;
  }
  return holding_;
}

// Must be called before destruction while a reply is held: Serve waits for it without a deadline,
// and the destructor of server_ waits for Serve.
void ScriptedSyncServer::Release() {
  {
    MutexLock guard(lock_);
    hold_at_ = 0;
    holding_ = false;
  }
  held_changed_.NotifyAll();
}

void ScriptedSyncServer::Script(std::vector<Answer> answers) {
  MutexLock guard(lock_);
  script_ = std::move(answers);
}

void ScriptedSyncServer::Serve(std::unique_ptr<TcpConnection> connection) {
  Answer answer = Answer::Serve;
  {
    MutexLock guard(lock_);
    ++connections_;
    // Each connection uses up one entry: with {Refuse, Cut} the first is refused, the second cut
    // at its Sync and the third served.
    if (!script_.empty()) {
      answer = script_.front();
      script_.erase(script_.begin());
    }
  }
  TzeTCPClient wire;
  wire.Connect(std::make_unique<BorrowedConnectionStream>(*connection));
  try {
    if (answer == Answer::Refuse) {
      wire.Write("421 Too many connections, try again later\r\n");
      MutexLock guard(lock_);
      ++closed_;
      closed_changed_.NotifyAll();
      return;
    }
    wire.Write("200 scripted\r\n");
    for (;;) {
      std::string line = wire.ReadLine();
      {
        MutexLock guard(lock_);
        // Recorded before the answer goes out, so once the client has its answer, Received()
        // already holds the line.
        received_ += line + "\n";
      }
      if (line == "Hello") {
        wire.Write("201 hello\r\n");
      } else if (line.rfind("Sync ", 0) == 0 && answer == Answer::Cut) {
        connection->Close();
        break;
      } else if (line.rfind("Sync ", 0) == 0 && answer == Answer::FailProject) {
        wire.Write("500 Unknown project\r\n");
      } else if (line.rfind("Sync ", 0) == 0) {
        wire.Write("202 go\r\n");
        std::string snapshot;
        ReceiveStream(wire, snapshot);
        {
          MutexLock guard(lock_);
          snapshots_.push_back(snapshot);
        }
        SendStream(wire, task_list_);
      } else if (line.rfind("GetFile ", 0) == 0) {
        {
          MutexLock guard(lock_);
          // Counts from 1 over all connections, so a hold_at_ of 0 never matches. After two
          // GetFiles, HoldGetFile(3) holds the next one and HoldGetFile(2) holds none.
          if (++get_files_ == hold_at_) {
            holding_ = true;
            held_changed_.NotifyAll();
            while (holding_) held_changed_.Wait(lock_);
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
  MutexLock guard(lock_);
  ++closed_;
  closed_changed_.NotifyAll();
}

}  // namespace zelmora::testing
