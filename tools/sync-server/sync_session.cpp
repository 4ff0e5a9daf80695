#include "tools/sync-server/sync_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "exchange/borrowed_connection_stream.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_time_zone.h"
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

class Session {
 public:
  Session(const ProjectStore& store, TcpConnection& connection, const ServerLog& log,
          const ServerClock& now)
      : store_(store), connection_(connection), log_(log), now_(now) {
    wire_.Connect(std::make_unique<BorrowedConnectionStream>(connection));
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
    connection_.WriteAll(out_, TcpConnection::kNoLimit);
    out_.clear();
  }

  // Projects looked up once per conversation: a first sync asks for every
  // file of the project by name.
  std::optional<std::string> FindProject(const std::string& name) {
    auto it = projects_.find(name);
    if (it != projects_.end()) return it->second;
    std::optional<std::string> folder = store_.FindProject(name);
    if (folder) projects_.emplace(name, *folder);
    return folder;
  }

  void Sync(const std::string& name) {
    std::optional<std::string> folder = FindProject(name);
    if (!folder) {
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
              *folder, server, [&](const std::string& message) { notices.push_back(message); },
              zone);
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
    std::optional<std::string> folder = FindProject(name);
    if (!folder) return Reply("404 Unknown project " + name);
    std::string disk_path;
    if (store_.ExactPath(*folder, relative, disk_path) == ProjectStore::Lookup::Refused) {
      Log("GetFile refused: " + std::string(relative));
      return Reply("403 Path refused " + std::string(relative));
    }
    // The client normally asks with the server's own spelling: one open.
    uint64_t size = 0;
    UniqueFd file = OpenRegularFile(disk_path, size);
    if (file.Get() < 0) {
      if (store_.FindFile(*folder, relative, disk_path) != ProjectStore::Lookup::Found) {
        return Reply("404 File not found " + std::string(relative));
      }
      file = OpenRegularFile(disk_path, size);
      if (file.Get() < 0) return Reply("404 File not found " + std::string(relative));
    }
    SendFile(file.Get(), size, disk_path);
  }

  // The regular file at `path`, opened, and its size; holds nothing when
  // there is none.
  static UniqueFd OpenRegularFile(const std::string& path, uint64_t& size) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
    size = static_cast<uint64_t>(st.st_size);
    return file;
  }

  void SendFile(int fd, uint64_t size, const std::string& disk_path) {
    std::string head = "203 File follows\r\n" + std::to_string(size) + "\r\n";
    out_.append(head);
    if (size <= kInlineFileSize) {
      size_t start = out_.size();
      out_.resize(start + size);
      size_t done = 0;
      while (done < size) {
        ssize_t n = ::read(fd, out_.data() + start + done, size - done);
        if (n <= 0) throw Exception("read failed: " + disk_path);  // file shrank: drop the client
        done += static_cast<size_t>(n);
      }
      if (out_.size() >= kBatchBytes) Flush();
    } else {
      Flush();
      connection_.SendFile(fd, 0, size, TcpConnection::kNoLimit);
    }
  }

  void Log(const std::string& cp1250_text) {
    if (log_) log_(connection_.PeerText() + " " + Cp1250ToUtf8(cp1250_text));
  }

  const ProjectStore& store_;
  TcpConnection& connection_;
  const ServerLog& log_;
  const ServerClock& now_;
  TzeTCPClient wire_;
  std::string out_;  // replies not written yet
  std::map<std::string, std::string> projects_;  // name as asked → folder
};

}  // namespace

void ServeClient(const ProjectStore& store, TcpConnection& connection, const ServerLog& log,
                 const ServerClock& now) {
  try {
    Session session(store, connection, log, now);
    session.Run();
  } catch (const Exception& e) {
    // The client closing is the normal end of a conversation.
    if (e.Message() != "Connection Closed Gracefully." && log) {
      log(connection.PeerText() + " " + Cp1250ToUtf8(e.Message()));
    }
  } catch (const std::exception& e) {
    if (log) log(connection.PeerText() + " " + e.what());
  }
}

}  // namespace zelmora
