#include "tools/sync-server/sync_session.h"

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_ops.h"
#include "platform/file_time_zone.h"
#include "platform/root_folder.h"
#include "platform/tcp_socket.h"
#include "platform/unique_fd.h"
#include "tools/sync-server/compact_tree.h"
#include "tools/sync-server/folder_scan.h"
#include "tools/sync-server/project_store.h"
#include "tools/sync-server/snapshot_reader.h"
#include "tools/sync-server/task_list_text.h"
#include "tools/sync-server/task_planner.h"

namespace zelmora {

namespace {

// Files up to this size go out with their reply and count line in one
// write; larger ones follow the count line with sendfile.
constexpr uint64_t kInlineFileSize = 64 * 1024;
// Replies held back while further requests are already received, written
// together once this many bytes are collected or no request is waiting.
// Small enough that the client gets the first files of a batch while the
// rest are still being read here (256 KiB left it idle for a millisecond
// and more at a time).
constexpr size_t kBatchBytes = 32 * 1024;

// Hands received snapshot bytes to the reader as they come.
class SnapshotReaderStream : public TzeOutputStream {
 public:
  explicit SnapshotReaderStream(SnapshotReader& reader) : reader_(reader) {}
  void Write(const char* data, size_t size) override { reader_.Feed({data, size}); }

 private:
  SnapshotReader& reader_;
};

// The accepted connection as the wire's byte stream, with the server's own
// limit in place of the client's: a client that sends nothing (or takes
// nothing of what is sent) for that long is dropped, whatever the wire
// would wait for. The connection belongs to the server, which closes it.
class IdleLimitedStream : public TzeByteStream {
 public:
  IdleLimitedStream(TcpConnection& connection, std::chrono::milliseconds idle)
      : connection_(connection), idle_(idle) {}
  size_t ReadSome(char* buffer, size_t capacity, std::chrono::milliseconds) override {
    return connection_.ReadSome(buffer, capacity, idle_);
  }
  void WriteAll(std::string_view data, std::chrono::milliseconds) override {
    connection_.WriteAll(data, idle_);
  }
  void Close() override {}

 private:
  TcpConnection& connection_;
  std::chrono::milliseconds idle_;
};

class Session {
 public:
  Session(const ProjectStore& store, TcpConnection& connection, const ServerLog& log,
          const ServerClock& now, std::chrono::milliseconds idle)
      : store_(store), connection_(connection), log_(log), now_(now), idle_(idle) {
    wire_.Connect(std::make_unique<IdleLimitedStream>(connection, idle));
  }

  void Run() {
    Reply("200 Zelmora reference sync server ready");
    for (;;) {
      // A client that sends several requests at once gets its replies in
      // one write; nothing is held back while waiting for the client.
      if (!wire_.LineBuffered()) Flush();
      std::string line = wire_.ReadLine();
      std::string_view word = line;
      std::string_view rest;
      size_t blank = line.find(' ');
      if (blank != std::string::npos) {
        word = std::string_view(line).substr(0, blank);
        rest = std::string_view(line).substr(blank + 1);
      }
      if (word.empty()) continue;
      if (SameText(word, "Hello")) {
        Reply("201 Hello");
      } else if (SameText(word, "Sync")) {
        Sync(std::string(rest));
      } else if (SameText(word, "GetFile")) {
        GetFile(rest);
      } else {
        Reply("500 Unknown command");
      }
    }
  }

 private:
  void Reply(std::string_view line) {
    out_.append(line).append("\r\n");
    if (out_.size() >= kBatchBytes) Flush();
  }

  void Flush() {
    if (out_.empty()) return;
    connection_.WriteAll(out_, idle_);
    out_.clear();
  }

  // A project as a conversation knows it: its folder, and that folder
  // opened once for the files asked for.
  struct Project {
    std::string folder;  // Windows-1250
    std::unique_ptr<RootFolder> root;
  };

  // Projects looked up once per conversation: a first sync asks for every
  // file of the project by name.
  const Project* FindProject(const std::string& name) {
    auto it = projects_.find(name);
    if (it != projects_.end()) return &it->second;
    std::optional<std::string> folder = store_.FindProject(name);
    if (!folder) return nullptr;
    auto root = std::make_unique<RootFolder>(Cp1250ToUtf8(*folder));
    return &projects_.emplace(name, Project{*folder, std::move(root)}).first->second;
  }

  void Sync(const std::string& name) {
    const Project* project = FindProject(name);
    if (!project) {
      Log("Sync refused, unknown project " + name);
      return Reply("404 Unknown project " + name);
    }
    Reply("202 Send the snapshot");
    Flush();  // the client sends its snapshot only after this reply

    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    Clock::time_point started = Clock::now();
    // Times by the zone's offset at this request, as a client's run takes
    // its own at its start.
    TFileTimeZone zone = TFileTimeZone::At(now_ ? now_() : std::time(nullptr));
    CompactTree client, server;
    std::vector<std::string> notices;
    std::exception_ptr scan_failure;
    {
      // The folder is scanned while the snapshot arrives and is read.
      std::jthread scanner([&] {
        try {
          ScanProject(
              project->folder, server,
              [&](const std::string& message) { notices.push_back(message); }, zone);
        } catch (...) {
          scan_failure = std::current_exception();
        }
      });
      SnapshotReader reader(client);
      SnapshotReaderStream stream(reader);
      ReceiveStream(wire_, stream);
      reader.Finish();
    }
    for (const std::string& notice : notices) Log(notice);
    if (scan_failure) std::rethrow_exception(scan_failure);
    Clock::time_point scanned = Clock::now();

    PairTrees(client, server);
    TaskListSize size;
    PlanTasks(client.Root(), server.Root(), size);
    if (size.Tasks() == 0) {
      out_.append("0\r\n");  // an empty list, not "<xml></xml>"
    } else {
      // Planned twice, to size it and to write it: the text of a first sync
      // of a large project is never held whole.
      out_.append(std::to_string(size.Bytes())).append("\r\n");
      TaskListText text(out_, [this] { Flush(); });
      PlanTasks(client.Root(), server.Root(), text);
      text.End();
    }
    Flush();
    Log("Sync " + name + ": " + std::to_string(size.Tasks()) +
        " tasks (snapshot received and folder scanned in " + ms(scanned - started) +
        " ms, planned and sent in " + ms(Clock::now() - scanned) + " ms)");
  }

  void GetFile(std::string_view rest) {
    // The project name may hold blanks; the path begins with a backslash.
    size_t split = rest.find(" \\");
    if (split == std::string_view::npos) return Reply("403 Path refused");
    std::string name(rest.substr(0, split));
    std::string_view relative = rest.substr(split + 1);
    const Project* project = FindProject(name);
    if (!project) return Reply("404 Unknown project " + name);
    UniqueFd file;
    uint64_t size = 0;
    switch (store_.OpenFile(*project->root, relative, file, size)) {
      case ProjectStore::Lookup::Refused:
        Log("GetFile refused: " + std::string(relative));
        return Reply("403 Path refused " + std::string(relative));
      case ProjectStore::Lookup::NotFound:
        return Reply("404 File not found " + std::string(relative));
      case ProjectStore::Lookup::Found:
        break;
    }
    SendFile(file.Get(), size, relative);
  }

  void SendFile(int fd, uint64_t size, std::string_view relative) {
    std::string head = "203 File follows\r\n" + std::to_string(size) + "\r\n";
    out_.append(head);
    if (size <= kInlineFileSize) {
      size_t start = out_.size();
      out_.resize(start + size);
      size_t done = 0;
      while (done < size) {
        ssize_t n = ReadSome(fd, out_.data() + start + done, size - done);
        // The file shrank: the count is out, so the client is dropped.
        if (n <= 0) throw Exception("read failed: " + std::string(relative));
        done += static_cast<size_t>(n);
      }
      if (out_.size() >= kBatchBytes) Flush();
    } else {
      Flush();
      connection_.SendFile(fd, 0, size, idle_);
    }
  }

  void Log(const std::string& cp1250_text) {
    if (log_) log_(connection_.PeerText() + " " + Cp1250ToUtf8(cp1250_text));
  }

  const ProjectStore& store_;
  TcpConnection& connection_;
  const ServerLog& log_;
  const ServerClock& now_;
  std::chrono::milliseconds idle_;
  TzeTCPClient wire_;
  std::string out_;                          // replies not written yet
  std::map<std::string, Project> projects_;  // by the name as asked
};

}  // namespace

void ServeClient(const ProjectStore& store, TcpConnection& connection, const ServerLog& log,
                 const ServerClock& now, std::chrono::milliseconds idle) {
  try {
    Session session(store, connection, log, now, idle);
    session.Run();
  } catch (const EConnectionClosed&) {
    // The client closing is the normal end of a conversation.
  } catch (const Exception& e) {
    if (log) log(connection.PeerText() + " " + Cp1250ToUtf8(e.Message()));
  } catch (const std::exception& e) {
    if (log) log(connection.PeerText() + " " + e.what());
  }
}

}  // namespace zelmora
