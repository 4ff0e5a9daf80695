// Fuzz target: the reference server's conversation as a client drives it.
// The input is everything a client sends on one real loopback connection
// (request lines, count lines, snapshots); the server serves a project
// folder that holds files, a sub-folder, and links to a folder and files
// outside the project (one beside it in the server's root).
//
// Checked for every input:
//  - the server's output is its greeting, then replies: lines of a code of
//    three digits and a text; after "202" the task list's count line and
//    that many bytes; after "203" a count line and that many bytes;
//  - every file sent is one of the project's own files, whole: nothing
//    outside the project (through a link, "..", a backslash or a project
//    name of "..") is ever sent;
//  - no more replies than request lines.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "platform/exception.h"
#include "platform/tcp_socket.h"
#include "testsupport/temp_folder.h"
#include "tools/sync-server/project_store.h"
#include "tools/sync-server/sync_session.h"

namespace {

using namespace zelmora;
using std::chrono::milliseconds;

constexpr std::string_view kOutside = "OUTSIDE-BYTES";

struct Fixture {
  Fixture() {
    std::filesystem::create_directories(base / "root/alfa/sub");
    std::filesystem::create_directories(base / "elsewhere");
    for (const char* name :
         {"alfa/a.txt", "alfa/sub/b.txt", "alfa/sub/\xC4\x8C.txt", "alfa/prazna"}) {
      std::string content = std::string(name) == "alfa/prazna" ? "" : "inside " + std::string(name);
      testing::WriteFileBytes(base / ("root/" + std::string(name)), content);
      contents.insert(content);
    }
    testing::WriteFileBytes(base / "elsewhere/d.txt", std::string(kOutside) + " elsewhere");
    testing::WriteFileBytes(base / "root/top.txt", std::string(kOutside) + " root");
    std::filesystem::create_directory_symlink("../../elsewhere", base / "root/alfa/out");
    std::filesystem::create_symlink("../../elsewhere/d.txt", base / "root/alfa/d.txt");
    std::filesystem::create_symlink("../top.txt", base / "root/alfa/top.txt");
  }
  testing::TempFolder base;
  ProjectStore store{base / "root"};
  TcpListener listener{"127.0.0.1", 0};
  std::set<std::string> contents;
};

// Reads a count line at `at` and the bytes it counts; false when the output
// ends first.
bool CountedBytes(std::string_view out, size_t& at, std::string& bytes) {
  size_t end = out.find("\r\n", at);
  if (end == std::string_view::npos) return false;
  std::string_view count = out.substr(at, end - at);
  if (count.empty() || count.size() > 12) std::abort();
  for (char c : count)
    if (c < '0' || c > '9') std::abort();
  size_t n = std::stoull(std::string(count));
  if (end + 2 + n > out.size()) return false;
  bytes.assign(out.substr(end + 2, n));
  at = end + 2 + n;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto client = TcpConnection::Connect("127.0.0.1", fixture.listener.Port(), milliseconds(5000));
  std::unique_ptr<TcpConnection> server = fixture.listener.Accept();
  std::thread serving([&] {
    ServeClient(fixture.store, *server, nullptr, nullptr, milliseconds(5000));
    server->Close();
  });
  client->WriteAll(input, milliseconds(5000));
  client->CloseSending();
  std::string out;
  char buffer[65536];
  for (;;) {
    size_t n = client->ReadSome(buffer, sizeof buffer, milliseconds(10000));
    if (n == 0) break;
    out.append(buffer, n);
  }
  serving.join();

  if (!out.starts_with("200 ")) std::abort();
  size_t replies = 0;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find("\r\n", at);
    if (end == std::string::npos) std::abort();  // every reply is a whole line
    std::string_view line = std::string_view(out).substr(at, end - at);
    if (line.size() < 4 || line[3] != ' ') std::abort();
    for (int i = 0; i < 3; ++i)
      if (line[i] < '0' || line[i] > '9') std::abort();
    ++replies;
    at = end + 2;
    std::string bytes;
    if (line.starts_with("202 ") && at < out.size()) {
      if (!CountedBytes(out, at, bytes)) std::abort();
    } else if (line.starts_with("203 ")) {
      if (!CountedBytes(out, at, bytes)) std::abort();
      if (!fixture.contents.contains(bytes)) std::abort();
    }
  }
  size_t lines = 1;  // the greeting is no answer
  for (char c : input) lines += c == '\n' || c == '\r';
  if (replies > lines) std::abort();
  return 0;
}
