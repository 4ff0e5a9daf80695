/*
 * Plays the far end of the synchronisation for end-to-end tests: a spawned server process, a
 * byte-counting proxy and a server with canned replies. The proxy and the scripted server each
 * accept on their own thread, one conversation at a time, until closing the listener makes Accept
 * return null. Their destructors close first and join second, so a client that is still connected
 * holds them up. In the proxy two pumps share one pair of connections, each counting its own
 * direction against a cut.
 */
#include "exchange/e2e_support_test.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "exchange/tcp_client.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"

extern char** environ;

namespace zelmora::testing {

SyncServerProcess::SyncServerProcess(const std::string& root) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 copy on its stdout does not carry
  // the flag and survives the exec.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = std::string(ZELMORA_BINARY_DIR) + "/zelmora-sync-server";
  std::string root_copy = root;
  char* argv[] = {program.data(), const_cast<char*>("--root"), root_copy.data(),
                  const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program);
  }
  // "listening on 127.0.0.1:PORT\n"
  std::string line;
  // With the parent's write end closed, a child that exits before printing a newline gives end of
  // file here instead of a hang.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  size_t colon = line.rfind(':');
  if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    throw std::runtime_error("sync server did not start: " + line);
  }
  port_ = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
}

SyncServerProcess::~SyncServerProcess() {
  // kill with -1 would signal every process the test may signal, so an unset pid must not reach
  // it.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  ::waitpid(pid_, &status, 0);
}

CuttingProxy::CuttingProxy(uint16_t target_port)
    : target_port_(target_port), listener_(std::make_unique<TcpListener>("127.0.0.1", 0)) {
  thread_ = std::thread([this] { Serve(); });
}

CuttingProxy::~CuttingProxy() {
  listener_->Close();
  thread_.join();
}

uint16_t CuttingProxy::Port() const { return listener_->Port(); }

namespace {

// Server to client: forwards until the server ends or `limit` bytes have
// passed, then ends the conversation (the client reads exactly those bytes
// and then the end of the stream).
void PumpDown(TcpConnection& server, TcpConnection& client, uint64_t limit,
              std::atomic<uint64_t>& passed) {
  char buffer[16 * 1024];
  try {
    while (passed < limit) {
      size_t n = server.ReadSome(buffer, sizeof buffer, TcpConnection::kNoLimit);
      if (n == 0) break;
      // With limit 5 and a first read of 12 bytes, 5 are forwarded and passed reaches 5, which
      // ends the loop.
      size_t forward = static_cast<size_t>(std::min<uint64_t>(n, limit - passed));
      client.WriteAll(std::string_view(buffer, forward), TcpConnection::kNoLimit);
      passed += forward;
    }
  } catch (const Exception&) {
  }
  server.Close();
  // Only the sending side is closed, because PumpUp goes on reading from this client until it
  // closes.
  client.CloseSending();
}

// Client to server: forwards until `limit` bytes have passed, then ends the
// conversation. Whatever the client sends afterwards is read and dropped
// until it closes, so that it sees an orderly end (FIN), never a reset that
// could swallow bytes it has not read yet.
void PumpUp(TcpConnection& client, TcpConnection& server, uint64_t limit,
            std::atomic<uint64_t>& passed) {
  char buffer[16 * 1024];
  bool forwarding = passed < limit;
  if (!forwarding) {
    server.Close();
    client.CloseSending();
  }
  try {
    for (;;) {
      size_t n = client.ReadSome(buffer, sizeof buffer, TcpConnection::kNoLimit);
      if (n == 0) break;
      if (!forwarding) continue;
      size_t forward = static_cast<size_t>(std::min<uint64_t>(n, limit - passed));
      try {
        server.WriteAll(std::string_view(buffer, forward), TcpConnection::kNoLimit);
        passed += forward;
      } catch (const Exception&) {
        // A failed write to the server switches to draining; leaving the loop here would stop
        // reading the client too early.
        forwarding = false;
      }
      if (passed == limit) forwarding = false;
      // Entered at most once, since later rounds stop at the continue above.
      if (!forwarding) {
        server.Close();
        client.CloseSending();
      }
    }
  } catch (const Exception&) {
  }
  server.Close();
}

}  // namespace

void CuttingProxy::Serve() {
  for (;;) {
    std::unique_ptr<TcpConnection> client = listener_->Accept();
    if (!client) return;
    std::unique_ptr<TcpConnection> server;
    try {
      server = TcpConnection::Connect("127.0.0.1", target_port_, std::chrono::seconds(10));
    } catch (const Exception&) {
      continue;  // the client sees its connection closed
    }
    // Reset before either pump starts, since both measure their limit against these counts. The
    // totals stay readable until the next connection reaches the server.
    to_client_ = 0;
    to_server_ = 0;
    // The lambda borrows client and server, so the join below must come before they go out of
    // scope.
    std::thread upstream([&] { PumpUp(*client, *server, cut_to_server_, to_server_); });
    PumpDown(*server, *client, cut_to_client_, to_client_);
    upstream.join();  // returns once the client has closed
  }
}

ScriptedServer::ScriptedServer(std::string task_list, std::string content)
    : task_list_(std::move(task_list)),
      content_(std::move(content)),
      listener_(std::make_unique<TcpListener>("127.0.0.1", 0)) {
  thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  listener_->Close();
  thread_.join();
}

uint16_t ScriptedServer::Port() const { return listener_->Port(); }

std::string ScriptedServer::Received() const {
  std::lock_guard guard(lock_);
  return received_;
}

namespace {

class BorrowedStream : public TzeByteStream {
 public:
  explicit BorrowedStream(TcpConnection& connection) : connection_(connection) {}
  size_t ReadSome(char* buffer, size_t capacity) override {
    return connection_.ReadSome(buffer, capacity, TcpConnection::kNoLimit);
  }
  void WriteAll(std::string_view data) override {
    connection_.WriteAll(data, TcpConnection::kNoLimit);
  }
  // Ownership stays with Serve, whose unique_ptr releases the connection at the end of each round.
  void Close() override {}

 private:
  TcpConnection& connection_;
};

}  // namespace

void ScriptedServer::Serve() {
  for (;;) {
    std::unique_ptr<TcpConnection> connection = listener_->Accept();
    if (!connection) return;
    TzeTCPClient wire;
    wire.Connect(std::make_unique<BorrowedStream>(*connection));
    try {
      wire.Write("200 scripted\r\n");
      // Left only by an exception, which is how ReadLine reports that the client has gone.
      for (;;) {
        std::string line = wire.ReadLine();
        {
          std::lock_guard guard(lock_);
          // Recorded before the reply goes out, so a client that has its answer finds the line in
          // Received().
          received_ += line + "\n";
        }
        if (line == "Hello") {
          wire.Write("201 hello\r\n");
        } else if (line.rfind("Sync ", 0) == 0) {
          wire.Write("202 go\r\n");
          std::string snapshot;
          // The snapshot is read although nothing uses it: left in the stream, its bytes would be
          // taken for command lines.
          ReceiveStream(wire, snapshot);
          SendStream(wire, task_list_);
        } else if (line.rfind("GetFile ", 0) == 0) {
          wire.Write("203 file\r\n");
          SendStream(wire, content_);
        } else {
          wire.Write("500 unknown\r\n");
        }
      }
    } catch (const Exception&) {
      // The client closed the connection.
    }
  }
}

}  // namespace zelmora::testing
