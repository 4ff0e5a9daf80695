#include "tools/sync-server/sync_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/root_folder.h"
#include "platform/tcp_socket.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "testsupport/temp_folder.h"
#include "testsupport/time_zone.h"
#include "tools/sync-server/project_store.h"
#include "tools/sync-server/task_list_text.h"
#include "tools/sync-server/task_planner.h"
#include "tools/sync-server/testing/tree_oracle.h"

namespace zelmora {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

// A root with the project "Alpha" holding \docs\a.txt and a file with
// Croatian letters, and a secret beside the projects.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((root_ / "Alpha").c_str(), 0755);
    ::mkdir((root_ / "Alpha/docs").c_str(), 0755);
    WriteFileBytes(root_ / "Alpha/docs/a.txt", "content of a");
    WriteFileBytes(root_ / ("Alpha/" + Cp1250ToUtf8("čćžšđ.txt"_cp1250)), "kroatisch");
    WriteFileBytes(root_ / "secret.txt", "do not serve");
  }
  std::string Root() const { return *Utf8ToCp1250(root_.Path()); }

  TempFolder root_;
};

// The server's log lines, collected from its client threads.
class LogLines {
 public:
  ServerLog Sink() {
    return [this](const std::string& line) {
      std::lock_guard guard(lock_);
      lines_.push_back(line);
      logged_.notify_all();
    };
  }
  // Waits (at most 20 s) until a line has come; false if none did.
  bool AwaitAny() {
    std::unique_lock guard(lock_);
    return logged_.wait_for(guard, std::chrono::seconds(20), [&] { return !lines_.empty(); });
  }
  std::vector<std::string> Lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::condition_variable logged_;
  std::vector<std::string> lines_;  // guarded by lock_
};

using ProjectStoreTest = ServerFixture;

TEST_F(ProjectStoreTest, FindsProjectsIgnoringCaseAndRefusesOthers) {
  ProjectStore store(Root());
  EXPECT_EQ(store.FindProject("Alpha"), Root() + "/Alpha");
  EXPECT_EQ(store.FindProject("ALPHA"), Root() + "/Alpha");
  ASSERT_EQ(::symlink("/etc", (root_ / "etc").c_str()), 0);  // a project only inside the root
  ::mkdir((root_ / "Gamma ").c_str(), 0755);
  for (const char* name :
       {"", "Beta", "..", ".", "Alpha/docs", "..\\Alpha", "secret.txt", "etc", "Gamma "}) {
    EXPECT_EQ(store.FindProject(name), std::nullopt) << name;
  }
}

TEST_F(ProjectStoreTest, OpensFilesInsideTheProjectOnly) {
  // A link inside the project to a folder outside it, one to a file
  // outside, one to a file inside, names no request line could carry, and
  // a FIFO (which must not hold the look-up).
  const std::string alpha = root_ / "Alpha";
  ASSERT_EQ(::symlink("/etc", (alpha + "/etclink").c_str()), 0);
  ASSERT_EQ(::symlink((root_ / "secret.txt").c_str(), (alpha + "/secretlink").c_str()), 0);
  ASSERT_EQ(::symlink("docs/a.txt", (alpha + "/alink").c_str()), 0);
  WriteFileBytes(alpha + "/x ", "blank");
  WriteFileBytes(alpha + "/a\tb", "tab");
  ASSERT_EQ(::mkfifo((alpha + "/fifo").c_str(), 0644), 0);
  ProjectStore store(Root());
  RootFolder project(alpha);
  using L = ProjectStore::Lookup;
  const std::tuple<const char*, L, const char*> cases[] = {
      {"\\docs\\a.txt", L::Found, "content of a"},
      {"\\DOCS\\A.TXT", L::Found, "content of a"},
      {"\\ČĆŽŠĐ.TXT"_cp1250, L::Found, "kroatisch"},
      {"\\alink", L::Found, "content of a"},
      {"\\docs\\missing.txt", L::NotFound, ""},
      {"\\docs", L::NotFound, ""},  // a folder is no file
      {"\\fifo", L::NotFound, ""},
      {"\\etclink\\passwd", L::Refused, ""},
      {"\\ETCLINK\\passwd", L::NotFound, ""},  // no way outside ignoring case either
      {"\\secretlink", L::Refused, ""},
      {"\\SECRETLINK", L::NotFound, ""},
      {"\\x ", L::Refused, ""},
      {"\\a\tb", L::Refused, ""},
      {"\\..\\secret.txt", L::Refused, ""},
      {"\\docs\\..\\..\\secret.txt", L::Refused, ""},
      {"\\.\\docs\\a.txt", L::Refused, ""},
      {"\\docs\\\\a.txt", L::Refused, ""},
      {"\\docs/../../secret.txt", L::Refused, ""},
      {"docs\\a.txt", L::Refused, ""},
      {"\\", L::Refused, ""},
      {"", L::Refused, ""},
  };
  for (const auto& [relative, expected, content] : cases) {
    SCOPED_TRACE(relative);
    UniqueFd file;
    uint64_t size = 0;
    ASSERT_EQ(store.OpenFile(project, relative, file, size), expected);
    EXPECT_EQ(file.Get() >= 0, expected == L::Found);
    if (expected != L::Found) continue;
    std::string read(size, '\0');
    ASSERT_EQ(::read(file.Get(), read.data(), read.size()), static_cast<ssize_t>(size));
    EXPECT_EQ(read, content);
  }
}

class SyncServerTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    server_ = std::make_unique<SyncServer>(Root(), "127.0.0.1", 0, nullptr);
    server_->Start();
    client_.SetReadTimeout(std::chrono::seconds(20));
    client_.Connect("127.0.0.1", server_->Port());
    client_.ReadReply(200);
    client_.SendCommand("Hello", 201);
  }
  std::string ErrorOf(std::string_view command, int32_t code) {
    try {
      client_.SendCommand(command, code);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "<no error>";
  }

  std::unique_ptr<SyncServer> server_;
  TzeTCPClient client_;
};

TEST_F(SyncServerTest, SyncAnswersTheSnapshotWithATaskList) {
  client_.SendCommand("Sync alpha", 202);
  SendStream(client_, "<xml></xml>");
  std::string tasks;
  ReceiveStream(client_, tasks);
  EXPECT_NE(tasks.find("<task>insert_dir\r\n<param>\\docs</param>"), std::string::npos) << tasks;
  EXPECT_NE(tasks.find("\\docs\\a.txt,"), std::string::npos) << tasks;
  EXPECT_NE(tasks.find("\\čćžšđ.txt,"_cp1250), std::string::npos) << tasks;

  client_.SendCommand("GetFile alpha \\docs\\a.txt", 203);
  std::string content;
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "content of a");
  client_.SendCommand("GetFile Alpha \\čćžšđ.txt"_cp1250, 203);
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "kroatisch");
}

TEST_F(SyncServerTest, RequestsSentAheadAreAnsweredInOrder) {
  const std::vector<std::string> requests = {
      "GetFile Alpha \\DOCS\\A.TXT",  // another spelling: looked up ignoring case
      "GetFile Alpha \\docs",         // a folder is no file
      "GetFile Alpha \\čćžšđ.txt"_cp1250,
      "GetFile Alpha \\..\\secret.txt",
      "GetFile alpha \\docs\\a.txt",
  };
  client_.SendAhead(requests);
  std::string content;
  client_.SendCommand(requests[0], 203);
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "content of a");
  EXPECT_EQ(ErrorOf(requests[1], 203), "File not found \\docs\r\n");
  client_.SendCommand(requests[2], 203);
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "kroatisch");
  EXPECT_EQ(ErrorOf(requests[3], 203), "Path refused \\..\\secret.txt\r\n");
  client_.SendCommand(requests[4], 203);
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "content of a");
  EXPECT_EQ(client_.AheadCount(), 0u);
}

TEST_F(SyncServerTest, RefusesWithRepliesOutside2xxAndStaysUsable) {
  EXPECT_EQ(ErrorOf("Sync Beta", 202), "Unknown project Beta\r\n");
  EXPECT_EQ(ErrorOf("Sync ..", 202), "Unknown project ..\r\n");
  EXPECT_EQ(ErrorOf("GetFile Alpha \\..\\secret.txt", 203), "Path refused \\..\\secret.txt\r\n");
  EXPECT_EQ(ErrorOf("GetFile .. \\secret.txt", 203), "Unknown project ..\r\n");
  EXPECT_EQ(ErrorOf("GetFile Alpha docs\\a.txt", 203), "Path refused\r\n");
  EXPECT_EQ(ErrorOf("GetFile Alpha \\nope.txt", 203), "File not found \\nope.txt\r\n");
  EXPECT_EQ(ErrorOf("Quit", 200), "Unknown command\r\n");
  client_.SendCommand("Hello", 201);
}

TEST_F(SyncServerTest, GetFileNeverLeavesTheProjectFolder) {
  // The scan leaves the link out; a request through it is refused, not
  // served from where the link leads.
  ASSERT_EQ(::symlink("/etc", (root_ / "Alpha/etclink").c_str()), 0);
  EXPECT_EQ(ErrorOf("GetFile Alpha \\etclink\\passwd", 203), "Path refused \\etclink\\passwd\r\n");
  EXPECT_EQ(ErrorOf("GetFile Alpha \\etclink\\..\\docs\\a.txt", 203),
            "Path refused \\etclink\\..\\docs\\a.txt\r\n");
  client_.SendCommand("GetFile Alpha \\docs\\a.txt", 203);
  std::string content;
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "content of a");
}

// The first line a new connection gets, or "" once it is closed.
std::string FirstLine(TcpConnection& connection) {
  std::string line;
  char c;
  while (line.find("\r\n") == std::string::npos &&
         connection.ReadSome(&c, 1, std::chrono::seconds(10)) == 1)
    line += c;
  return line;
}

TEST_F(SyncServerTest, ServesAtMostItsConnectionsAndRefusesTheNext) {
  // client_ is the first; the rest up to the bound are served too.
  std::vector<std::unique_ptr<TcpConnection>> held;
  for (size_t i = 1; i < SyncServer::kMaxConnections; ++i) {
    held.push_back(TcpConnection::Connect("127.0.0.1", server_->Port(), std::chrono::seconds(5)));
    ASSERT_EQ(FirstLine(*held.back()).substr(0, 4), "200 ") << i;
  }
  auto extra = TcpConnection::Connect("127.0.0.1", server_->Port(), std::chrono::seconds(5));
  EXPECT_EQ(FirstLine(*extra), std::string(SyncServer::kRefusal) + "\r\n");
  char c;
  EXPECT_EQ(extra->ReadSome(&c, 1, std::chrono::seconds(10)), 0u);  // and closed
  client_.SendCommand("Hello", 201);                                // the ones served stay served

  // Once one of them leaves, a place is free again (as soon as the server
  // has seen it go).
  held.back()->Close();
  std::string line;
  for (int attempt = 0; attempt < 200 && line.rfind("200 ", 0) != 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto next = TcpConnection::Connect("127.0.0.1", server_->Port(), std::chrono::seconds(5));
    line = FirstLine(*next);
  }
  EXPECT_EQ(line.substr(0, 4), "200 ");
}

TEST_F(ServerFixture, DropsAClientIdleForTheLimitOnly) {
  SyncServer server(Root(), "127.0.0.1", 0, nullptr, {}, std::chrono::milliseconds(300));
  server.Start();
  auto idle = TcpConnection::Connect("127.0.0.1", server.Port(), std::chrono::seconds(5));
  TzeTCPClient busy;
  busy.Connect("127.0.0.1", server.Port());
  busy.ReadReply(200);
  ASSERT_EQ(FirstLine(*idle).substr(0, 4), "200 ");
  const auto start = std::chrono::steady_clock::now();
  // A client that keeps talking stays, well past the limit.
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    busy.SendCommand("Hello", 201);
  }
  char c;
  EXPECT_EQ(idle->ReadSome(&c, 1, std::chrono::seconds(10)), 0u);  // closed by the server
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  busy.SendCommand("Hello", 201);
}

// The limit holds for the answers too: a client that sends requests and
// takes nothing of what comes back is dropped once the buffers between them
// are full, and gets no more than those held.
TEST_F(ServerFixture, DropsAClientThatTakesNothingForTheLimit) {
  const std::string big(8 << 20, 'b');
  WriteFileBytes(root_ / "Alpha/big.bin", big);
  LogLines log;
  SyncServer server(Root(), "127.0.0.1", 0, log.Sink(), {}, std::chrono::milliseconds(300));
  server.Start();
  auto stalled = TcpConnection::Connect("127.0.0.1", server.Port(), std::chrono::seconds(5));
  ASSERT_EQ(FirstLine(*stalled).substr(0, 4), "200 ");
  constexpr size_t kRequests = 8;  // far more than the socket buffers hold
  std::string requests;
  for (size_t i = 0; i < kRequests; ++i) requests += "GetFile Alpha \\big.bin\r\n";
  stalled->WriteAll(requests, std::chrono::seconds(5));
  ASSERT_TRUE(log.AwaitAny()) << "the client is still being served";
  const std::string first = log.Lines().front();
  EXPECT_NE(first.find("Isteklo je vrijeme slanja podataka."), std::string::npos) << first;
  // What the buffers held still arrives, then the end.
  size_t received = 0;
  std::vector<char> buffer(64 * 1024);
  while (size_t n = stalled->ReadSome(buffer.data(), buffer.size(), std::chrono::seconds(10)))
    received += n;
  EXPECT_LT(received, kRequests * big.size());
}

// A client that closes between commands has ended its conversation: the
// server logs nothing for it, while a conversation cut by a broken count
// line is logged.
TEST_F(ServerFixture, LogsNothingForAClientThatCloses) {
  LogLines log;
  SyncServer server(Root(), "127.0.0.1", 0, log.Sink());
  server.Start();
  TzeTCPClient closing;
  closing.Connect("127.0.0.1", server.Port());
  closing.ReadReply(200);
  closing.SendCommand("Hello", 201);
  closing.Disconnect();
  TzeTCPClient broken;
  broken.Connect("127.0.0.1", server.Port());
  broken.ReadReply(200);
  broken.SendCommand("Hello", 201);
  broken.Write("Sync Alpha\r\nxyz\r\n");
  ASSERT_TRUE(log.AwaitAny());
  server.Stop();  // joins every client's thread: whatever they log is in
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << lines.front();
  EXPECT_NE(lines.front().find("'xyz' is not a valid integer value"), std::string::npos)
      << lines.front();
}

TEST_F(SyncServerTest, StopEndsLiveConnections) {
  server_->Stop();
  try {
    client_.ReadReply(201);
    ADD_FAILURE() << "read a reply after the server stopped";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
  }
}

// A project large enough that its snapshot arrives in many pieces and its
// task list goes out in several writes.
TEST_F(ServerFixture, LargeTaskListIsWhatTheElementTreesGive) {
  const std::string big = root_ / "Big";
  ::mkdir(big.c_str(), 0755);
  for (int d = 0; d < 80; ++d) {
    std::string folder = big + "/folder" + std::to_string(d);
    ::mkdir(folder.c_str(), 0755);
    for (int f = 0; f < 100; ++f)
      WriteFileBytes(folder + "/file" + std::to_string(f) + ".txt", "x");
  }
  const time_t now = testing::kWinterNoon;
  const TFileTimeZone zone = TFileTimeZone::At(now);
  // The client has part of it, some of that older, and things the server
  // does not have.
  TDirectory client;
  TLoader::LoadFromFolder(Root() + "/Big", &client, TScanNotice(), TStaleTemporaries::Keep, zone);
  for (int d = 0; d < 80; d += 3) delete client.Directory(d / 3);
  for (int d = 0; d < client.DirectoryCount(); d += 2) {
    TDirectory& folder = *client.Directory(d);
    for (int f = 0; f < folder.FileCount(); f += 7) folder.File(f)->SetDateModified(1000.0);
    (new TFile(&folder))->SetName("only on the client.txt");
  }
  (new TDirectory(&client))->SetName("Gone & <away>");
  const std::string snapshot = TLoader::TreeToXML(&client);

  TDirectory server_copy, client_copy;
  TLoader::LoadFromFolder(Root() + "/Big", &server_copy, TScanNotice(), TStaleTemporaries::Keep,
                          zone);
  SnapshotToTree(snapshot, client_copy);
  const std::string expected = TaskListToXML(PlanTasks(client_copy, server_copy));
  ASSERT_GT(expected.size(), TaskListText::kFlushBytes);

  SyncServer server(Root(), "127.0.0.1", 0, nullptr, [] { return testing::kWinterNoon; });
  server.Start();
  TzeTCPClient connection;
  connection.Connect("127.0.0.1", server.Port());
  connection.ReadReply(200);
  for (int run = 0; run < 2; ++run) {
    connection.SendCommand("Sync Big", 202);
    SendStream(connection, snapshot);
    std::string tasks;
    ReceiveStream(connection, tasks);
    EXPECT_TRUE(tasks == expected)
        << "run " << run << ": " << tasks.size() << " bytes, expected " << expected.size();
  }
  // In step: an empty list, not "<xml></xml>".
  connection.SendCommand("Sync Big", 202);
  SendStream(connection, TLoader::TreeToXML(&server_copy));
  std::string tasks = "left over";
  ReceiveStream(connection, tasks);
  EXPECT_EQ(tasks, "");
}

// A snapshot the server cannot read ends the conversation once all of it
// has arrived, so the client learns it from the closed connection and not
// from a write into a reset one.
TEST_F(SyncServerTest, UnreadableSnapshotClosesTheConnectionAfterReadingIt) {
  const std::string entry = "<file><name>a</name><datemodified>2008-03-14</datemodified></file>";
  const std::string faults[] = {
      "<fi<le></xml>",
      "<file><name>b</name><datemodified>bad</datemodified></file></xml>",
  };
  for (const std::string& fault : faults) {
    std::string snapshot = "<xml>";
    for (int i = 0; i < 20000; ++i) snapshot += entry;  // more than the socket buffers hold
    snapshot += fault;
    client_.SendCommand("Sync Alpha", 202);
    SendStream(client_, snapshot);
    try {
      std::string tasks;
      ReceiveStream(client_, tasks);
      ADD_FAILURE() << "a task list for " << fault;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Connection Closed Gracefully.") << fault;
    }
    client_.Disconnect();
    client_.Connect("127.0.0.1", server_->Port());
    client_.ReadReply(200);
  }
}

TEST_F(ServerFixture, FileTimesAreLocalByTheOffsetAtTheSync) {
  testing::InTimeZone zagreb("Europe/Zagreb");  // UTC+1 in winter, UTC+2 in summer
  // 12:00:00 UTC in July: 14:00 on that day's own clock.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1721044800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "Alpha/docs/a.txt").c_str(), times, 0), 0);
  const std::pair<time_t, const char*> seasons[] = {
      {testing::kWinterNoon, "\\docs\\a.txt,&quot;2024-07-15 13-00-00&quot;"},
      {testing::kSummerNoon, "\\docs\\a.txt,&quot;2024-07-15 14-00-00&quot;"},
  };
  for (const auto& [now, param] : seasons) {
    SyncServer server(Root(), "127.0.0.1", 0, nullptr, [now = now] { return now; });
    server.Start();
    TzeTCPClient client;
    client.Connect("127.0.0.1", server.Port());
    client.ReadReply(200);
    client.SendCommand("Sync Alpha", 202);
    SendStream(client, "<xml></xml>");
    std::string tasks;
    ReceiveStream(client, tasks);
    EXPECT_NE(tasks.find(param), std::string::npos) << tasks;
    client.Disconnect();
  }
}

}  // namespace
}  // namespace zelmora
