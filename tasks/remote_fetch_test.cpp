// File commands fetching over a real loopback connection from a small
// scripted server, one at a time and sent ahead by a task list.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/tcp_client.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"
#include "tasks/command_context.h"
#include "tasks/fetch_ahead.h"
#include "tasks/file_commands.h"
#include "tasks/file_times.h"
#include "tasks/open_project_root.h"
#include "tasks/task_list.h"
#include "testsupport/network_namespace.h"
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
  void Connect(ScriptedServer& server) { client.Connect("127.0.0.1", server.Port()); }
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

  static std::string Reply(const std::string& content) {
    return "203 OK\r\n" + std::to_string(content.size()) + "\r\n" + content;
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
  EXPECT_EQ(Failure("update_file", "\\nema"), "Brisanje '" + root + "/nema' nije moguće"_cp1250);
  EXPECT_EQ(Failure("insert_file", "\\..\\izvan"), "Nedozvoljena putanja '\\..\\izvan'");
  EXPECT_EQ(Failure("insert_file", "\\f,\"ne\""), "'ne' is not a valid date and time");
  client.Disconnect();
  EXPECT_TRUE(server.Lines().empty());
}

// Each command's plan, and its Execute with the same texts on the same
// disk: Execute sends exactly the line the plan names (or none) and fails
// exactly where the plan raises, with the same message.
TEST_F(RemoteFetch, EachCommandFetchesWhatItsPlanSays) {
  struct Case {
    const char* command;
    const char* params;
    const char* fetch;                   // the planned line, "" for none
    std::optional<std::string> removes;  // as the plan says
    const char* checked;
    const char* error;  // "" when it runs
  };
  const std::string missing = "Brisanje '" + root + "/nema' nije moguće"_cp1250;
  const std::string a_folder = "Brisanje '" + root + "/mapa' nije moguće"_cp1250;
  const Case cases[] = {
      {"insert_dir", "\\nova", "", "", "", ""},
      {"insert_dir", "", "", "", "", ""},
      {"insert_dir", "\\..\\x", "", "", "", "Nedozvoljena putanja '\\..\\x'"},
      {"delete_dir", "\\mapa", "", "mapa", "", ""},
      {"delete_dir", "\\f", "", "f", "", ""},
      {"delete_dir", "", "", "", "", "Nedozvoljena putanja ''"},
      {"insert_file", "\\f", "GetFile Projekt \\f", "", "", ""},
      {"insert_file", "\"\\mapa\\a b\",\"2008-03-15\"", "GetFile Projekt \\mapa\\a b", "", "", ""},
      {"insert_file", "\\f,\"ne\"", "", "", "", "'ne' is not a valid date and time"},
      {"insert_file", "", "", "", "", "List index out of bounds (0)"},
      {"delete_file", "\\mapa\\g", "", "mapa/g", "", ""},
      {"delete_file", "\\..\\g", "", "", "", "Nedozvoljena putanja '\\..\\g'"},
      {"update_file", "\\f", "GetFile Projekt \\f", "", "f", ""},
      {"update_file", "\\\\mapa\\\\g,\"2008-03-15\"", "GetFile Projekt \\\\mapa\\\\g", "", "mapa/g",
       ""},
      {"update_file", "\\nema", "", "", "", missing.c_str()},
      {"update_file", "\\nema,\"ne\"", "", "", "", missing.c_str()},  // missing comes first
      {"update_file", "\\f,\"ne\"", "", "", "", "'ne' is not a valid date and time"},
      {"update_file", "\\mapa", "", "", "", a_folder.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.params);
    std::filesystem::remove_all(root);
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/mapa").c_str(), 0755), 0);
    WriteFileBytes(root + "/f", "staro");
    WriteFileBytes(root + "/mapa/g", "staro");
    std::string planned_error;
    TzeTaskPlan plan;
    try {
      TFileTimeBatch times;
      plan = FindCommand(c.command).Plan(TzeCommandContext{OpenProjectRoot(root), times}, root,
                                         "indy Projekt", c.params);
    } catch (const Exception& e) {
      planned_error = e.Message();
    }
    EXPECT_EQ(planned_error, c.error);
    if (planned_error.empty()) {
      EXPECT_EQ(plan.FetchLine, c.fetch);
      EXPECT_EQ(plan.Removes, c.removes);
      EXPECT_EQ(plan.Checked, c.checked);
    }
    ScriptedServer server({Reply("novo")});
    Connect(server);
    EXPECT_EQ(Failure(c.command, c.params), c.error);
    client.Disconnect();
    std::vector<std::string> sent;
    if (*c.fetch) sent.push_back(c.fetch);
    EXPECT_EQ(server.Lines(), sent);
  }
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
  TTaskList tasks;
};

TEST_F(FetchAhead, ManyFilesAreAskedForAheadInTaskOrder) {
  // More files than the window holds, with tasks between them that fetch
  // nothing; the server answers only when several requests are waiting.
  const size_t files = TFetchAhead::kMinRequests * 2 + 7;
  std::vector<std::string> replies, expected_lines, contents;
  ASSERT_EQ(mkdir((root + "/mapa").c_str(), 0755), 0);
  Add("insert_dir", "\\nova");
  for (size_t i = 0; i < files; ++i) {
    std::string name = (i % 2 ? "mapa/f" : "f") + std::to_string(i);
    std::string relative = (i % 2 ? "\\mapa\\f" : "\\f") + std::to_string(i);
    if (i % 3 == 0) WriteFileBytes(root + "/" + name, "staro");
    Add(i % 3 == 0 ? "update_file" : "insert_file", relative);
    if (i % 10 == 5) {
      WriteFileBytes(root + "/d" + std::to_string(i), "briši"_cp1250);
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
  TzeTaskPlan Plan(const TzeCommandContext&, const std::string&, const std::string&,
                   const std::string&) const override {
    return TzeTaskPlan{{}, std::string(), {}};
  }
  mutable size_t most_requests = 0;
  mutable size_t most_bytes = 0;
  mutable std::map<std::string, size_t> most_by_params;
};

AheadProbe probe;  // registered for good, so it outlives every test

// A task that fetches "GetFile Projekt \\<Params>" as planned and notes
// the most requests, and bytes of them, that the connection has out ahead
// when it runs.
class FetchingProbe : public TzeCommand {
 public:
  TzeTaskPlan Plan(const TzeCommandContext&, const std::string&, const std::string&,
                   const std::string& Params) const override {
    return TzeTaskPlan{"GetFile Projekt \\" + Params, std::string(), {}};
  }
  void Execute(const std::string&, const std::string&, const std::string& Params) const override {
    TzeTCPClient* client = ActiveTCPClient.load();
    most_requests = std::max(most_requests, client->AheadCount());
    most_bytes = std::max(most_bytes, client->AheadBytes());
    client->SendCommand("GetFile Projekt \\" + Params, 203);
    std::string content;
    ReceiveStream(*client, content);
  }
  mutable size_t most_requests = 0;
  mutable size_t most_bytes = 0;
};

FetchingProbe fetching_probe;

// However many files a list fetches, the requests out ahead stay within
// their count (short names) and their bytes (long names), and the window is
// used.
TEST_F(FetchAhead, RequestsAheadStayWithinTheirCountAndBytes) {
  RegisterCommand("fetching_probe", fetching_probe);
  for (size_t name_length : {size_t{8}, size_t{4000}}) {
    SCOPED_TRACE(name_length);
    fetching_probe.most_requests = fetching_probe.most_bytes = 0;
    tasks.Clear();
    std::vector<std::string> replies;
    for (size_t i = 0; i < TFetchAhead::kMinRequests * 3; ++i) {
      std::string name = std::to_string(i);
      name.insert(0, name_length - name.size(), 'f');
      Add("fetching_probe", name);
      replies.push_back(Reply("x"));
    }
    ScriptedServer server(replies, 8);
    Connect(server);
    EXPECT_EQ(Run(), "");
    client.Disconnect();
    EXPECT_EQ(server.Lines().size(), replies.size());
    EXPECT_LE(fetching_probe.most_requests, TFetchAhead::kMaxRequests);
    EXPECT_LE(fetching_probe.most_bytes, TFetchAhead::kMaxBytes);
    // Well past what the server waits for; long lines fill the bytes.
    EXPECT_GT(fetching_probe.most_requests, size_t{8});
    if (name_length > 1000) {
      EXPECT_GT(fetching_probe.most_bytes, TFetchAhead::kMaxBytes / 2);
    }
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

// The server's side of a conversation as a script of replies, each handed
// out only once the client reads past the one before; it keeps every
// request written and notes what had been written when the last reply went
// out.
class ScriptedReplies : public TzeByteStream {
 public:
  explicit ScriptedReplies(std::vector<std::string> replies) : replies_(std::move(replies)) {}
  size_t ReadSome(char* buffer, size_t capacity, std::chrono::milliseconds) override {
    if (next_ == replies_.size()) return 0;
    const std::string& reply = replies_[next_];
    size_t n = std::min(capacity, reply.size() - at_);
    std::copy_n(reply.data() + at_, n, buffer);
    at_ += n;
    if (at_ == reply.size()) {
      at_ = 0;
      if (++next_ == replies_.size()) written_at_end = written;
    }
    return n;
  }
  void WriteAll(std::string_view data, std::chrono::milliseconds) override { written.append(data); }
  void Close() override {}

  std::string written;
  std::string written_at_end;

 private:
  std::vector<std::string> replies_;
  size_t next_ = 0;
  size_t at_ = 0;
};

// Fails when executed, noting what had been written by then.
class FailingCommand : public TzeCommand {
 public:
  void Execute(const std::string&, const std::string&, const std::string&) const override {
    written_when_failed = stream->written;
    throw Exception("ne ide");
  }
  TzeTaskPlan Plan(const TzeCommandContext&, const std::string&, const std::string&,
                   const std::string&) const override {
    return TzeTaskPlan{{}, std::string(), {}};
  }
  mutable const ScriptedReplies* stream = nullptr;
  mutable std::string written_when_failed;
};

FailingCommand failing_command;

// A task that fails, by a refused fetch or by itself, ends the sending at
// once: not one byte is written after it (the requests sent ahead before it
// stay as they were).
TEST_F(FetchAhead, NothingIsSentAfterAFailedTask) {
  RegisterCommand("fails", failing_command);
  const int32_t failing = 150;
  for (bool refused_fetch : {true, false}) {
    SCOPED_TRACE(refused_fetch ? "a refused fetch" : "a task failing by itself");
    tasks.Clear();
    std::vector<std::string> script;
    for (int32_t i = 0; i < 400; ++i) {
      if (i == failing && !refused_fetch) {
        Add("fails", "");
        continue;
      }
      Add("insert_file", "\\f" + std::to_string(i));
      if (i < failing) script.push_back(Reply("x"));
    }
    if (refused_fetch) script.push_back("404 Nema datoteke\r\n");
    auto owned = std::make_unique<ScriptedReplies>(script);
    ScriptedReplies& stream = *owned;
    failing_command.stream = &stream;
    client.Connect(std::move(owned));
    EXPECT_EQ(Run(), refused_fetch ? "Nema datoteke\r\n" : "ne ide");
    EXPECT_EQ(tasks.Cursor(), failing);
    if (refused_fetch) {
      ASSERT_FALSE(stream.written_at_end.empty());
      EXPECT_EQ(stream.written, stream.written_at_end);
    } else {
      EXPECT_EQ(stream.written, failing_command.written_when_failed);
    }
    // Requests went ahead of the failing task, then nothing.
    EXPECT_NE(stream.written.find("GetFile Projekt \\f" + std::to_string(failing + 1) + "\r\n"),
              std::string::npos);
    client.Disconnect();
  }
}

// The window's size by the link measured, within its bounds.
TEST(FetchAheadWindow, CoversFourTimesTheBandwidthDelayProductWithinItsBounds) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const size_t min = TFetchAhead::kMinRequests, max = TFetchAhead::kMaxRequests;
  struct Case {
    const char* what;
    TFetchAhead::Link link;
    int64_t tasks_left;
    size_t window;
  };
  const Case cases[] = {
      {"nothing measured yet", {}, 100000, min},
      {"no reply read yet", {milliseconds(50), 40e6, 0}, 100000, min},
      {"no rate yet", {milliseconds(50), 0, 2048}, 100000, min},
      {"no round trip known", {microseconds(0), 40e6, 2048}, 100000, min},
      {"loopback", {microseconds(50), 1e9, 2048}, 100000, min},
      // 4 x 40 MB/s x 50 ms / 2048 B = 3906.25
      {"a town away", {milliseconds(50), 40e6, 2048}, 100000, 3907},
      {"a slower town", {milliseconds(50), 10e6, 2048}, 100000, 977},
      {"tiny replies far away", {milliseconds(50), 40e6, 100}, 100000, max},
      {"no overflow", {milliseconds(900), 1e12, 1}, 100000, max},
      {"fewer tasks than the product", {milliseconds(50), 40e6, 2048}, 1000, 1000},
      {"fewer tasks than the least window", {}, 5, 5},
      {"no task left", {milliseconds(50), 40e6, 2048}, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TFetchAhead::Window(c.link, c.tasks_left), c.window) << c.what;
}

// A server on a small receive buffer, reached over a loopback with an
// Ethernet MTU (so the client's send buffer is an Ethernet link's too), that
// reads requests only between replies and writes each reply whole before it
// reads again, after a delay; or, `silent`, reads nothing and answers
// nothing. A client that waited in a write while such a server writes a
// large reply would hold both sides until their time limits.
class StubbornServer {
 public:
  StubbornServer(size_t reply_bytes, std::chrono::milliseconds delay, bool silent)
      : reply_bytes_(reply_bytes), delay_(delay), silent_(silent) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StubbornServer() {
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  uint16_t Port() const { return port_; }
  // How many requests it answered, once the client has closed and the
  // server has ended.
  size_t AnsweredWhenClosed() {
    if (thread_.joinable()) thread_.join();
    return answered_;
  }
  // Ends a silent server's wait (the client has gone).
  void Stop() { done_ = true; }

 private:
  void Serve() {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (silent_) {
      while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(fd);
      return;
    }
    const std::string content(reply_bytes_, 'z');
    const std::string reply = "203 OK\r\n" + std::to_string(content.size()) + "\r\n" + content;
    std::string pending;
    char buffer[4096];
    for (;;) {
      size_t end = pending.find("\r\n");
      if (end == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        continue;
      }
      pending.erase(0, end + 2);
      std::this_thread::sleep_for(delay_);
      if (!SendAll(fd, reply)) break;
      ++answered_;
    }
    ::close(fd);
  }
  static bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  size_t reply_bytes_;
  std::chrono::milliseconds delay_;
  bool silent_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<size_t> answered_{0};
  std::thread thread_;
};

class Pipeline : public FetchAhead {
 protected:
  void SetUp() override {
    if (!net_.Entered() || !net_.SetLoopbackMtu(1500)) GTEST_SKIP() << net_.Problem();
    RegisterCommand("fetching_probe", fetching_probe);
  }
  // Long request lines, so that the request text ahead is far more than the
  // buffers between the two sides hold.
  void AddLongFetches(size_t count) {
    for (size_t i = 0; i < count; ++i)
      Add("fetching_probe", std::string(4000, 'f') + std::to_string(i));
  }
  void Connect(const StubbornServer& server, std::chrono::milliseconds read_limit) {
    client.SetReadTimeout(read_limit);
    client.Connect("127.0.0.1", server.Port());
  }
  testing::TestNetworkNamespace net_;
};

TEST_F(Pipeline, AServerThatWritesWholeRepliesBeforeReadingAgainIsNeverDeadlocked) {
  const size_t files = 200;
  AddLongFetches(files);
  StubbornServer server(256 * 1024, std::chrono::milliseconds(1), false);
  // A deadlock would end by this limit with an error.
  Connect(server, std::chrono::milliseconds(20000));
  EXPECT_EQ(Run(), "");
  client.Disconnect();
  EXPECT_EQ(server.AnsweredWhenClosed(), files);
  // The request text ahead was beyond what the buffers could take at once.
  EXPECT_GT(fetching_probe.most_bytes, size_t{200 * 1024});
}

TEST_F(Pipeline, AServerThatStopsReadingEndsTheRunByTheReadTimeLimit) {
  AddLongFetches(300);
  StubbornServer server(0, std::chrono::milliseconds(0), true);
  Connect(server, std::chrono::milliseconds(300));
  // Waiting for the first reply, not stuck in a write.
  EXPECT_EQ(Run(), "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
  client.Disconnect();
  server.Stop();
}

}  // namespace
}  // namespace zelmora
