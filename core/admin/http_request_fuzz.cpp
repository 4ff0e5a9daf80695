// Fuzz target: the web administration's request as the server takes it. The
// input is what a client sends on a real loopback connection; the server's
// own read (ReadHTTPRequest: Beast's parser, its limits, "100 Continue",
// the conversion to a request) takes it from the socket, and the answer is
// made as a connection thread makes it: the module's gate (Host header,
// "webhosts", HTTP Basic decoding, the "webusers" lookup), then the router
// and actions (POST bodies included).
//
// Checked for every input:
//  - every answer, a refusal of the read included, is well formed: a status
//    line, only the server's header lines, no CR or LF inside one, a body of
//    the announced length;
//  - the gate lets a request through only when each of its Host headers
//    names this machine by an independent reading of the rules (an IP
//    literal, "localhost", the machine's name, a name in "webhosts") and its
//    Authorization header is Basic with exactly the listed user's name and
//    password (decoded here by a decoder of its own); the admitted request
//    carries that user's name;
//  - a request that the gate turns away gets 401 (with a challenge), 403 or
//    503 and never reaches the router.
//
// The module lives in temporary configuration and project folders; a new one
// is made every few thousand requests so that its event log stays small. A
// "rootpath" value (which the settings action creates as a folder) is
// pointed into the temporary project folder.
#include <arpa/inet.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/default_module.h"
#include "core/testing/module_fixture.h"
#include "platform/cp1250.h"
#include "platform/password_hash.h"
#include "platform/socket_owner.h"
#include "platform/trim_blanks.h"
#include "platform/trusted_file.h"
#include "testsupport/temp_folder.h"
#include "web/http_connection.h"
#include "web/http_server.h"
#include "web/http_types.h"
#include "web/web_access.h"
#include "web/web_users.h"

namespace {

namespace asio = boost::asio;
using namespace zelmora;

constexpr int kRequestsPerModule = 2000;
constexpr std::string_view kMachineName = "fuzzhost";
constexpr std::string_view kListedHost = "zelmora.example";
constexpr std::string_view kCredentials = "admin:tajna";

std::string FolderOfPath(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

struct Fixture {
  Fixture() : acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    testing::WriteFileBytes(
        folders.ConfigBesideProgram(),
        "<xml>\r\n<serversettings>\r\n<serveradress>127.0.0.1</serveradress>\r\n"
        "<defaultport>1974</defaultport>\r\n<defaultpollinterval>60</defaultpollinterval>\r\n"
        "</serversettings>\r\n<projects>\r\n<project>\r\n<name>alfa</name>\r\n<path>" +
            project.Path() + "</path>\r\n</project>\r\n</projects>\r\n</xml>\r\n");
    config = testing::ReadFileBytes(folders.ConfigBesideProgram());
    const std::string folder = FolderOfPath(folders.ConfigBesideProgram());
    SetWebUser(folder + kWebUsersFileName, "admin", HashPassword("tajna"));
    testing::WriteFileBytes(folder + kWebHostsFileName, "\n  " + std::string(kListedHost) + " \n");
  }
  TdmDefaultZelmoraC& Module() {
    if (!module || ++served > kRequestsPerModule) {
      module.reset();
      // A settings action rewrote the configuration; each module starts from
      // the same one.
      testing::WriteFileBytes(folders.ConfigBesideProgram(), config);
      module = std::make_unique<TdmDefaultZelmoraC>(nullptr);
      // What the module's start sets up, without starting the server.
      module->WebAccess =
          std::make_unique<TzeWebAccess>(FolderOfPath(folders.ConfigBesideProgram()),
                                         std::vector<std::string>{std::string(kMachineName)});
      served = 0;
    }
    return *module;
  }

  testing::ConfigFolders folders;
  testing::RecordingApplication app;
  testing::TempFolder project;
  std::string config;
  std::unique_ptr<TdmDefaultZelmoraC> module;
  int served = 0;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor;
};

int StatusOf(const std::string& wire) {
  if (!wire.starts_with("HTTP/1.1 ") || wire.size() < 12) std::abort();
  return std::atoi(wire.substr(9, 3).c_str());
}

void CheckAnswer(const std::string& wire, bool head) {
  size_t head_end = wire.find("\r\n\r\n");
  if (head_end == std::string::npos || !wire.starts_with("HTTP/1.1 ")) std::abort();
  std::string_view header_text(wire.data(), head_end + 2);
  size_t content_length = std::string::npos;
  size_t line_start = 0;
  int lines = 0;
  while (line_start < header_text.size()) {
    size_t line_end = header_text.find("\r\n", line_start);
    std::string_view line = header_text.substr(line_start, line_end - line_start);
    // A bare CR or LF inside a line would start a header the server never set.
    if (line.find_first_of("\r\n") != std::string_view::npos) std::abort();
    if (lines > 0) {
      static constexpr std::string_view kKnown[] = {
          "Connection: ",       "Content-Type: ",    "Content-Length: ",
          "Location: ",         "X-Frame-Options: ", "Content-Security-Policy: ",
          "WWW-Authenticate: ", "Server: "};
      bool known = false;
      for (std::string_view name : kKnown) known = known || line.starts_with(name);
      if (!known) std::abort();
      if (line.starts_with("Content-Length: "))
        content_length = std::stoul(std::string(line.substr(16)));
    }
    ++lines;
    line_start = line_end + 2;
  }
  size_t body = wire.size() - head_end - 4;
  if (head ? body != 0
           : (content_length == std::string::npos ? body != 0 : body != content_length)) {
    std::abort();
  }
}

// The rules for a Host header, read independently of the server's code.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Cp1250ToLower(static_cast<unsigned char>(a[i])) !=
        Cp1250ToLower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool HostNamesThisMachine(std::string_view value) {
  while (!value.empty() && static_cast<unsigned char>(value.front()) <= ' ') value.remove_prefix(1);
  while (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ') value.remove_suffix(1);
  unsigned char address[16];
  if (value.starts_with('[')) {
    size_t close = value.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view port = value.substr(close + 1);
    if (!port.empty() && (port[0] != ':' || !Digits(port.substr(1)))) return false;
    // A zone ("fe80::1%eth0") belongs to the address.
    std::string_view inside = value.substr(1, close - 1);
    return inet_pton(AF_INET6, std::string(inside.substr(0, inside.find('%'))).c_str(), address) ==
           1;
  }
  std::string_view host = value.substr(0, value.find(':'));
  if (host.size() < value.size() && !Digits(value.substr(host.size() + 1))) return false;
  if (host.empty()) return false;
  return inet_pton(AF_INET, std::string(host).c_str(), address) == 1 ||
         SameLetters(host, "localhost") || SameLetters(host, kMachineName) ||
         SameLetters(host, kListedHost);
}

std::optional<std::string> DecodeBasic(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (text.ends_with('=')) text.remove_suffix(1);
  std::string out;
  uint32_t group = 0;
  size_t count = 0;
  for (char c : text) {
    size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    group = group << 6 | static_cast<uint32_t>(value);
    if (++count % 4 == 0) {
      out += static_cast<char>(group >> 16 & 0xFF);
      out += static_cast<char>(group >> 8 & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
    }
  }
  if (count % 4 == 2) out += static_cast<char>(group >> 4 & 0xFF);
  if (count % 4 == 3) {
    out += static_cast<char>(group >> 10 & 0xFF);
    out += static_cast<char>(group >> 2 & 0xFF);
  }
  return out;
}

bool CarriesTheListedLogin(const TzeHTTPRequest& request) {
  int found = 0;
  std::string_view value;
  for (const auto& [name, text] : request.Headers) {
    if (SameLetters(name, "Authorization")) {
      ++found;
      value = text;
    }
  }
  if (found != 1) return found > 1;  // several: which one counts is Beast's choice
  value = TrimBlanks(value);
  if (value.size() < 6 || !SameLetters(value.substr(0, 6), "Basic ")) return false;
  std::optional<std::string> credentials = DecodeBasic(TrimBlanks(value.substr(6)));
  return credentials && *credentials == kCredentials;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;

  // The bytes go over a real connection and the sending side is closed, so
  // that a request cut short ends at once.
  asio::ip::tcp::socket client(fixture.io), server(fixture.io);
  // The fuzzer's timer signal may interrupt the calls; they are made again.
  boost::system::error_code ec;
  do {
    client.close();
    client.connect(fixture.acceptor.local_endpoint(), ec);
  } while (ec == asio::error::interrupted);
  if (ec) std::abort();
  do {
    fixture.acceptor.accept(server, ec);
  } while (ec == asio::error::interrupted);
  if (ec) std::abort();
  for (size_t sent = 0; sent < size;) {
    sent += client.write_some(asio::buffer(data + sent, size - sent), ec);
    if (ec && ec != asio::error::interrupted) std::abort();
  }
  client.shutdown(asio::ip::tcp::socket::shutdown_send);

  TzeHTTPRequest request;
  std::string refusal;
  if (!ReadHTTPRequest(server, std::chrono::steady_clock::now(), TzeHTTPServer::Limits{}, request,
                       refusal)) {
    if (!refusal.empty()) {
      CheckAnswer(refusal, false);
      int status = StatusOf(refusal);
      if (status != 400 && status != 413 && status != 431) std::abort();
    }
    return 0;
  }

  request.PeerAddress = "127.0.0.1";  // the program's own user may change the settings
  request.PeerUid = ProgramUser();
  for (auto& [name, value] : request.Params) {
    if (SameText(name, "rootpath") && !std::string(TrimBlanks(value)).empty())
      value = fixture.project / "p";
  }
  TdmDefaultZelmoraC& module = fixture.Module();
  std::optional<bool> admitted;
  bool routed = false;
  TzeHTTPResponse response;
  DispatchHTTPRequest(
      request,
      [&](TzeHTTPRequest& r, TzeHTTPResponse& out) {
        admitted = module.ZeCHTTPServerAdmit(r, out);
        return *admitted;
      },
      [&](const TzeHTTPRequest& r, TzeHTTPResponse& out) {
        routed = true;
        module.ZeCHTTPServerCommandGet(r, out);
      },
      response);
  const bool head = request.Method == "HEAD";
  const std::string wire = SerializeResponse(response, head);
  CheckAnswer(wire, head);

  if (!admitted) std::abort();  // the gate is asked for every request
  bool hosts_allowed = true;
  for (const auto& [name, value] : request.Headers) {
    if (SameLetters(name, "Host") && !HostNamesThisMachine(value)) hosts_allowed = false;
  }
  if (*admitted) {
    if (!hosts_allowed || !CarriesTheListedLogin(request) || request.User != "admin") std::abort();
  } else {
    int status = StatusOf(wire);
    if (routed || (status != 401 && status != 403 && status != 503)) std::abort();
    if (status == 401 && wire.find("\r\nWWW-Authenticate: Basic ") == std::string::npos)
      std::abort();
    if (!hosts_allowed && status != 403) std::abort();
  }
  return 0;
}
