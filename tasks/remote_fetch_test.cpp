// File commands fetching over a real loopback connection from a small
// scripted server, one at a time and sent ahead by a task list.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/tcp_client.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"
#include "tasks/fetch_ahead.h"
#include "tasks/file_commands.h"
#include "tasks/task_list.h"
#include "testsupport/temp_folder.h"
#include "testsupport/temporary_file_modes.h"

namespace zelmora {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// Accepts one client, records every command line, and answers each with the
// next scripted reply (raw bytes); after the last reply it closes. With
// `ahead` above 1 it answers only once that many lines are waiting (or all
// that remain), as it would never be asked by a client that waits for each
// reply before the next request.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> replies, size_t ahead = 1)
      : listener_("127.0.0.1", 0), replies_(std::move(replies)), ahead_(ahead) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    listener_.Close();
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return listener_.Port(); }
  // Valid once the client has disconnected and the server has ended.
  std::vector<std::string> Lines() {
    if (thread_.joinable()) thread_.join();
    return lines_;
  }

 private:
  void Serve() {
    std::unique_ptr<TcpConnection> client = listener_.Accept();
    if (!client) return;
    std::string pending;
    size_t next = 0;
    char buffer[4096];
    for (;;) {
      size_t end = pending.find("\r\n");
      size_t wanted = std::min(ahead_, replies_.size() - next);
      if (end != std::string::npos && LinesIn(pending) >= wanted) {
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 2);
        if (next == replies_.size()) break;
        client->WriteAll(replies_[next++], TcpConnection::Milliseconds(5000));
        if (next == replies_.size()) break;
        continue;
      }
      size_t n = 0;
      try {
        n = client->ReadSome(buffer, sizeof buffer, TcpConnection::Milliseconds(5000));
      } catch (const Exception&) {
      }
      if (n == 0) break;
      pending.append(buffer, n);
    }
    client->Close();
  }

  static size_t LinesIn(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
      ++count;
    return count;
  }

  TcpListener listener_;
  std::vector<std::string> replies_;
  size_t ahead_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

class RemoteFetch : public ::testing::Test {
 protected:
  RemoteFetch() {
    RegisterFileCommands();
    mkdir(root.c_str(), 0755);
    ActiveTCPClient = &client;
  }
  ~RemoteFetch() override {
    client.Disconnect();
    ActiveTCPClient = nullptr;
  }
  void Connect(ScriptedServer& server) {
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
  }
  std::string Failure(const char* command, const std::string& params) {
    try {
      FindCommand(command).Execute(root, "indy Projekt", params);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  bool NoTemporaryFiles() {
    DIR* dir = opendir(root.c_str());
    bool none = true;
    while (dirent* d = readdir(dir)) none = none && std::string(d->d_name).rfind(".zelmora-", 0);
    closedir(dir);
    return none;
  }

  TempFolder temp;
  std::string root = temp / "projekt";
  TzeTCPClient client;
};

TEST_F(RemoteFetch, InsertFileAsksForTheFileAndWritesItsContent) {
  std::string content(300000, 'q');
  ScriptedServer server(
      {"203 OK\r\n" + std::to_string(content.size()) + "\r\n" + content, "203 OK\r\n0\r\n"});
  Connect(server);
  EXPECT_EQ(Failure("insert_file", "\"\\mapa s razmakom.txt\",\"2008-03-15\""), "");
  EXPECT_EQ(Failure("insert_file", "\\prazno"), "");
  client.Disconnect();
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{"GetFile Projekt \\mapa s razmakom.txt",
                                                      "GetFile Projekt \\prazno"}));
  EXPECT_EQ(ReadFileBytes(root + "/mapa s razmakom.txt"), content);
  EXPECT_EQ(ReadFileBytes(root + "/prazno"), "");
}

// Once with unnamed and once with named temporary files: only the named
// ones would show a temporary kept after the failure.
class RemoteFetchInBothModes : public RemoteFetch,
                               public ::testing::WithParamInterface<testing::TemporaryFileMode> {
 protected:
  void SetUp() override {
    if (!mode_.Use(GetParam())) GTEST_SKIP() << "cannot refuse unnamed files here";
  }
  void TearDown() override { mode_.ExpectUsed(); }
  testing::TemporaryFileModeChoice mode_;
};

TEST_P(RemoteFetchInBothModes, AFailedFetchLeavesTheOldFileAndNoTemporary) {
  struct Case {
    std::string reply;
    std::string message;
  };
  const Case cases[] = {
      {"404 Nema datoteke\r\n", "Nema datoteke\r\n"},  // the reply text, as the client gives it
      {"203 OK\r\n100\r\nsamo dio", "Connection Closed Gracefully."},
      {"203 OK\r\nsto\r\n", "'sto' is not a valid integer value"},
      {"", "Connection Closed Gracefully."},
  };
  for (const Case& c : cases) {
    WriteFileBytes(root + "/f", "staro");
    ScriptedServer server({c.reply});
    Connect(server);
    EXPECT_EQ(Failure("update_file", "\\f"), c.message) << c.reply;
    client.Disconnect();
    EXPECT_EQ(ReadFileBytes(root + "/f"), "staro");
    EXPECT_TRUE(NoTemporaryFiles());
  }
}

INSTANTIATE_TEST_SUITE_P(, RemoteFetchInBothModes,
                         ::testing::ValuesIn(testing::kTemporaryFileModes),
                         testing::TemporaryFileModeName);

TEST_F(RemoteFetch, NothingIsAskedForWhenTheTaskFailsEarly) {
  ScriptedServer server({});
  Connect(server);
  EXPECT_EQ(Failure("update_file", "\\nema"), "Brisanje '" + root + "/nema' nije moguće");
  EXPECT_EQ(Failure("insert_file", "\\..\\izvan"), "Nedozvoljena putanja '\\..\\izvan'");
  EXPECT_EQ(Failure("insert_file", "\\f,\"ne\""), "'ne' is not a valid date and time");
  client.Disconnect();
  EXPECT_TRUE(server.Lines().empty());
}

// A task list executed as a run does: the fetches of the tasks ahead are on
// the wire before their turn, exactly the lines the tasks send, in order.
class FetchAhead : public RemoteFetch {
 protected:
  void Add(const std::string& command, const std::string& params) {
    auto* task = new TBaseTask;
    task->SetCommandName(command);
    task->SetParams(params);
    tasks.Add(task);
  }
  std::string Run() {
    tasks.SetRootPath(root);
    tasks.SetSource("Indy Projekt");
    try {
      tasks.Execute(false);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  static std::string Reply(const std::string& content) {
    return "203 OK\r\n" + std::to_string(content.size()) + "\r\n" + content;
  }
  TTaskList tasks;
};

TEST_F(FetchAhead, ManyFilesAreAskedForAheadInTaskOrder) {
  // More files than the window holds, with tasks between them that fetch
  // nothing; the server answers only when several requests are waiting.
  const size_t files = TFetchAhead::kMaxRequests * 2 + 7;
  std::vector<std::string> replies, expected_lines, contents;
  ASSERT_EQ(mkdir((root + "/mapa").c_str(), 0755), 0);
  Add("insert_dir", "\\nova");
  for (size_t i = 0; i < files; ++i) {
    std::string name = (i % 2 ? "mapa/f" : "f") + std::to_string(i);
    std::string relative = (i % 2 ? "\\mapa\\f" : "\\f") + std::to_string(i);
    if (i % 3 == 0) WriteFileBytes(root + "/" + name, "staro");
    Add(i % 3 == 0 ? "update_file" : "insert_file", relative);
    if (i % 10 == 5) {
      WriteFileBytes(root + "/d" + std::to_string(i), "briši");
      Add("delete_file", "\\d" + std::to_string(i));
    }
    contents.push_back(std::string(i % 50, 'x') + std::to_string(i));
    replies.push_back(Reply(contents.back()));
    expected_lines.push_back("GetFile Projekt " + relative);
  }
  ScriptedServer server(replies, 8);
  Connect(server);
  EXPECT_EQ(Run(), "");
  client.Disconnect();
  EXPECT_EQ(server.Lines(), expected_lines);
  for (size_t i = 0; i < files; ++i) {
    std::string name = (i % 2 ? "mapa/f" : "f") + std::to_string(i);
    EXPECT_EQ(ReadFileBytes(root + "/" + name), contents[i]) << name;
    if (i % 10 == 5) {
      EXPECT_NE(access((root + "/d" + std::to_string(i)).c_str(), F_OK), 0);
    }
  }
  EXPECT_TRUE(NoTemporaryFiles());
}

// A task that fetches and removes nothing and notes the most requests, and
// bytes of them, that the connection has out ahead when it runs (also by
// its parameter text).
class AheadProbe : public TzeCommand {
 public:
  void Execute(const std::string&, const std::string&, const std::string& Params) const override {
    const TzeTCPClient* client = ActiveTCPClient.load();
    most_requests = std::max(most_requests, client->AheadCount());
    most_bytes = std::max(most_bytes, client->AheadBytes());
    most_by_params[Params] = std::max(most_by_params[Params], client->AheadCount());
  }
  std::optional<std::string> RemovalTarget(const std::string&, const std::string&) const override {
    return std::string();
  }
  mutable size_t most_requests = 0;
  mutable size_t most_bytes = 0;
  mutable std::map<std::string, size_t> most_by_params;
};

AheadProbe probe;  // registered for good, so it outlives every test

// However many files a list fetches, the requests out ahead stay within
// their count (short names) and their bytes (long names).
TEST_F(FetchAhead, RequestsAheadStayWithinTheirCountAndBytes) {
  RegisterCommand("probe", probe);
  for (size_t name_length : {size_t{4}, size_t{200}}) {
    SCOPED_TRACE(name_length);
    probe.most_requests = probe.most_bytes = 0;
    tasks.Clear();
    std::vector<std::string> replies;
    for (size_t i = 0; i < TFetchAhead::kMaxRequests * 3; ++i) {
      std::string name = std::to_string(i);
      name.insert(0, name_length - name.size(), 'f');
      Add("insert_file", "\\" + name);
      Add("probe", "");
      replies.push_back(Reply("x"));
    }
    ScriptedServer server(replies, 8);
    Connect(server);
    EXPECT_EQ(Run(), "");
    client.Disconnect();
    EXPECT_EQ(server.Lines().size(), replies.size());
    EXPECT_LE(probe.most_requests, TFetchAhead::kMaxRequests);
    EXPECT_LE(probe.most_bytes, TFetchAhead::kMaxBytes);
    // The window is used: well past what the server waits for.
    EXPECT_GT(probe.most_requests, size_t{8});
  }
}

// Tasks that fetch nothing still count: a file more than kMaxTasksAhead
// tasks beyond the cursor is not asked for yet, however few fetches are out.
TEST_F(FetchAhead, NoFileBeyondTheTasksAheadIsAskedFor) {
  RegisterCommand("probe", probe);
  probe.most_by_params.clear();
  const int32_t between = TFetchAhead::kMaxTasksAhead + 500;
  Add("insert_file", "\\a");
  for (int32_t i = 1; i <= between; ++i)
    Add("probe", i + TFetchAhead::kMaxTasksAhead <= between ? "far from b" : "near b");
  Add("insert_file", "\\b");
  ScriptedServer server({Reply("a"), Reply("b")});
  Connect(server);
  EXPECT_EQ(Run(), "");
  client.Disconnect();
  EXPECT_EQ(server.Lines(),
            (std::vector<std::string>{"GetFile Projekt \\a", "GetFile Projekt \\b"}));
  EXPECT_EQ(probe.most_by_params["far from b"], 0u);
  EXPECT_EQ(probe.most_by_params["near b"], 1u);
}

TEST_F(FetchAhead, NothingAtOrBeyondATaskThatCannotRunIsAskedFor) {
  // A path outside the root, and names no request line can carry: a line
  // break would make the server answer for "\\a" (and the next line a
  // request of its own); the other control bytes are refused alike, DEL
  // and the Windows-1250 bytes that stand for C1 controls too.
  const std::pair<const char*, const char*> refused[] = {
      {"\\..\\izvan", "\\..\\izvan"},
      {"\"\\a\nb\"", "\\a?b"},
      {"\"\\a\r\nGetFile Projekt \\c\"", "\\a??GetFile Projekt \\c"},
      {"\"\\mapa\\x\ty\",\"2008-03-15\"", "\\mapa\\x?y"},
      {"\\a\x7F"
       "b",
       "\\a?b"},
      {"\\mapa\\\x81x", "\\mapa\\?x"},
      {"\\x\x83\x88\x90\x98,\"2008-03-15\"", "\\x????"},
  };
  for (const auto& [params, shown] : refused) {
    SCOPED_TRACE(params);
    tasks.Clear();
    Add("insert_file", "\\a");
    Add("insert_file", "\\b");
    Add("insert_file", params);
    Add("insert_file", "\\c");
    ScriptedServer server({Reply("a"), Reply("b")});
    Connect(server);
    EXPECT_EQ(Run(), "Nedozvoljena putanja '" + std::string(shown) + "'");
    EXPECT_EQ(tasks.Cursor(), 2);
    client.Disconnect();
    EXPECT_EQ(server.Lines(),
              (std::vector<std::string>{"GetFile Projekt \\a", "GetFile Projekt \\b"}));
    EXPECT_EQ(ReadFileBytes(root + "/a"), "a");
    EXPECT_EQ(ReadFileBytes(root + "/b"), "b");
    EXPECT_EQ(access((root + "/c").c_str(), F_OK), -1);
  }
}

TEST_F(FetchAhead, AFailedTaskExecutedAgainOnTheSameConnectionGetsItsOwnReply) {
  // A file into a folder that is missing cannot be written and fails before
  // fetching, after its request and the next one went out ahead.
  Add("insert_file", "\\a");
  Add("insert_file", "\\nova\\b");
  Add("insert_file", "\\c");
  // More replies than files: a request sent twice would be answered too.
  ScriptedServer server({Reply("a"), Reply("b"), Reply("c"), Reply("x"), Reply("y")});
  Connect(server);
  EXPECT_EQ(Run().rfind("Cannot create file \"" + root + "/nova/b\".", 0), 0u);
  EXPECT_EQ(tasks.Cursor(), 1);
  ASSERT_EQ(mkdir((root + "/nova").c_str(), 0755), 0);
  EXPECT_EQ(Run(), "");
  client.Disconnect();
  EXPECT_EQ(server.Lines(),
            (std::vector<std::string>{"GetFile Projekt \\a", "GetFile Projekt \\nova\\b",
                                      "GetFile Projekt \\c"}));
  for (const char* name : {"a", "nova/b", "c"})
    EXPECT_EQ(ReadFileBytes(root + "/" + name), std::string(1, name[std::string(name).size() - 1]));
}

TEST_F(FetchAhead, ACommandOutOfTheOrderSentAheadIsRefused) {
  ScriptedServer server({Reply("a"), Reply("b")});
  Connect(server);
  client.SendAhead({"GetFile Projekt \\a", "GetFile Projekt \\b"});
  EXPECT_EQ(client.AheadCount(), 2u);
  EXPECT_THROW(client.SendCommand("GetFile Projekt \\b", 203), std::logic_error);
  client.SendCommand("GetFile Projekt \\a", 203);
  std::string content;
  ReceiveStream(client, content);
  EXPECT_EQ(content, "a");
  // The connection's end drops what was sent ahead.
  client.Disconnect();
  EXPECT_EQ(client.AheadCount(), 0u);
  EXPECT_EQ(server.Lines(),
            (std::vector<std::string>{"GetFile Projekt \\a", "GetFile Projekt \\b"}));
}

}  // namespace
}  // namespace zelmora
