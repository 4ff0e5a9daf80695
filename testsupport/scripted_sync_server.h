// A stand-in for the sync server on an ephemeral loopback port that answers
// with fixed data: it greets, says hello, answers every "Sync" with a fixed
// task list and every "GetFile" with fixed content, and keeps every line the
// client sent. For tests that need a server to say what the real one never
// would (a hostile task list). Created and destroyed on the test's thread;
// it serves one connection at a time on its own thread (LoopbackServer).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "testsupport/loopback_server.h"

namespace zelmora::testing {

class ScriptedSyncServer {
 public:
  ScriptedSyncServer(std::string task_list, std::string content);

  uint16_t Port() const { return server_.Port(); }
  // Every line the client sent, each followed by "\n".
  std::string Received() const EXCLUDES(lock_);
  // The same, once the client has closed its connection and every line it
  // sent has been read (at most five seconds later).
  std::string ReceivedWhenClosed() const EXCLUDES(lock_);
  // Every snapshot received, in order.
  std::vector<std::string> Snapshots() const EXCLUDES(lock_);
  // How many connections it has accepted.
  int Connections() const EXCLUDES(lock_);

  // How the next connections are answered, in order; after them every one
  // is served. Refuse: "421 Too many connections, try again later" as the
  // greeting, then closed. FailProject: "Sync" is answered "500 Unknown
  // project". Cut: the connection is closed when "Sync" comes.
  enum class Answer { Serve, Refuse, FailProject, Cut };
  void Script(std::vector<Answer> answers) EXCLUDES(lock_);

  // Holds back the reply to the n-th "GetFile" (1 = the first) until
  // Release(), so that a test can look at a run in the middle.
  void HoldGetFile(int n) EXCLUDES(lock_);
  // Waits until a reply is held; false after 10 seconds without one.
  bool WaitUntilHeld() EXCLUDES(lock_);
  void Release() EXCLUDES(lock_);

 private:
  void Serve(std::unique_ptr<TcpConnection> connection);

  std::string task_list_;
  std::string content_;
  mutable Mutex lock_;
  std::string received_ GUARDED_BY(lock_);
  std::vector<std::string> snapshots_ GUARDED_BY(lock_);
  int closed_ GUARDED_BY(lock_) = 0;  // conversations ended
  mutable CondVar closed_changed_;
  int connections_ GUARDED_BY(lock_) = 0;
  std::vector<Answer> script_ GUARDED_BY(lock_);  // from connection connections_ + 1 on
  int hold_at_ GUARDED_BY(lock_) = 0;             // 0: none
  int get_files_ GUARDED_BY(lock_) = 0;
  bool holding_ GUARDED_BY(lock_) = false;
  CondVar held_changed_;
  LoopbackServer server_;  // last: it calls Serve on its thread
};

}  // namespace zelmora::testing
