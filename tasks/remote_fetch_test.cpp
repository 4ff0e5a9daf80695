// File commands fetching over a real loopback connection from a small
// scripted server.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "exchange/tcp_client.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"
#include "tasks/file_commands.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// Accepts one client, records every command line, and answers each with the
// next scripted reply (raw bytes); after the last reply it closes.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> replies)
      : listener_("127.0.0.1", 0), replies_(std::move(replies)) {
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
      if (end != std::string::npos) {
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

  TcpListener listener_;
  std::vector<std::string> replies_;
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
  ScriptedServer server({"203 OK\r\n" + std::to_string(content.size()) + "\r\n" + content,
                         "203 OK\r\n0\r\n"});
  Connect(server);
  EXPECT_EQ(Failure("insert_file", "\"\\mapa s razmakom.txt\",\"2008-03-15\""), "");
  EXPECT_EQ(Failure("insert_file", "\\prazno"), "");
  client.Disconnect();
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{"GetFile Projekt \\mapa s razmakom.txt",
                                                      "GetFile Projekt \\prazno"}));
  EXPECT_EQ(ReadFileBytes(root + "/mapa s razmakom.txt"), content);
  EXPECT_EQ(ReadFileBytes(root + "/prazno"), "");
}

TEST_F(RemoteFetch, AFailedFetchLeavesTheOldFileAndNoTemporary) {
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

TEST_F(RemoteFetch, NothingIsAskedForWhenTheTaskFailsEarly) {
  ScriptedServer server({});
  Connect(server);
  EXPECT_EQ(Failure("update_file", "\\nema"), "Brisanje '" + root + "/nema' nije moguće");
  EXPECT_EQ(Failure("insert_file", "\\..\\izvan"), "Nedozvoljena putanja '\\..\\izvan'");
  EXPECT_EQ(Failure("insert_file", "\\f,\"ne\""), "'ne' is not a valid date and time");
  client.Disconnect();
  EXPECT_TRUE(server.Lines().empty());
}

}  // namespace
}  // namespace zelmora
