// Fuzz target: the web administration's request handling without sockets.
// The input is the raw request as a client sends it; it is parsed with the
// server's parser and limits, decoded (target, query, form body) and answered
// by the client module's router and actions, as a connection thread would.
// The answer must be well formed: a status line, headers without an injected
// line, and a body of the announced length.
//
// The module lives in temporary configuration and project folders; a new one
// is made every few thousand requests so that its event log stays small. A
// "rootpath" value (which the settings action creates as a folder) is
// pointed into the temporary project folder.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/default_module.h"
#include "core/testing/module_fixture.h"
#include "platform/cp1250.h"
#include "platform/trim_blanks.h"
#include "testsupport/temp_folder.h"
#include "web/http_connection.h"
#include "web/http_server.h"
#include "web/http_types.h"
#include "web/page_text.h"

namespace {

namespace http = boost::beast::http;
using namespace zelmora;

constexpr int kRequestsPerModule = 2000;

struct Fixture {
  Fixture() {
    testing::WriteFileBytes(
        folders.ConfigBesideProgram(),
        "<xml>\r\n<serversettings>\r\n<serveradress>127.0.0.1</serveradress>\r\n"
        "<defaultport>1974</defaultport>\r\n<defaultpollinterval>60</defaultpollinterval>\r\n"
        "</serversettings>\r\n<projects>\r\n<project>\r\n<name>alfa</name>\r\n<path>" +
            project.Path() + "</path>\r\n</project>\r\n</projects>\r\n</xml>\r\n");
    config = testing::ReadFileBytes(folders.ConfigBesideProgram());
  }
  TdmDefaultZelmoraC& Module() {
    if (!module || ++served > kRequestsPerModule) {
      module.reset();
      // A settings action rewrote the configuration; each module starts from
      // the same one.
      testing::WriteFileBytes(folders.ConfigBesideProgram(), config);
      module = std::make_unique<TdmDefaultZelmoraC>(nullptr);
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
};

// The same conversion as the connection's: method, headers, content type,
// body, then the target decoded.
TzeHTTPRequest ToRequest(const http::request<http::string_body>& message) {
  TzeHTTPRequest request;
  request.Method = std::string(message.method_string());
  for (const auto& field : message.base()) {
    request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.ContentType = std::string(message[http::field::content_type]);
  request.Body = message.body();
  DecodeRequestTarget(request, std::string_view(message.target().data(), message.target().size()));
  return request;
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
          "Connection: ", "Content-Type: ",    "Content-Length: ",
          "Location: ",   "X-Frame-Options: ", "Content-Security-Policy: ",
          "Server: "};
      bool known = false;
      for (std::string_view name : kKnown) known = known || line.starts_with(name);
      if (!known) std::abort();
      if (line.starts_with("Content-Length: ")) content_length = std::stoul(std::string(line.substr(16)));
    }
    ++lines;
    line_start = line_end + 2;
  }
  size_t body = wire.size() - head_end - 4;
  if (head ? body != 0 : (content_length == std::string::npos ? body != 0 : body != content_length)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;

  http::request_parser<http::string_body> parser;
  parser.header_limit(TzeHTTPServer::kHeaderLimit);
  parser.body_limit(TzeHTTPServer::kBodyLimit);
  parser.eager(true);
  boost::beast::error_code ec;
  size_t used = 0;
  while (!ec && !parser.is_done() && used < size) {
    size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
    if (ec == http::error::need_more) ec = {};
    if (n == 0) break;
    used += n;
  }
  if (!ec && !parser.is_done()) parser.put_eof(ec);
  if (ec || !parser.is_done()) return 0;  // answered 400/413/431 or dropped

  TzeHTTPRequest request = ToRequest(parser.get());
  request.PeerAddress = "127.0.0.1";  // this machine may change the settings
  for (auto& [name, value] : request.Params) {
    if (SameText(name, "rootpath") && !std::string(TrimBlanks(value)).empty())
      value = fixture.project / "p";
  }
  TzeHTTPResponse response;
  TdmDefaultZelmoraC& module = fixture.Module();
  DispatchHTTPRequest(
      request, nullptr,
      [&module](const TzeHTTPRequest& r, TzeHTTPResponse& out) { module.ZeCHTTPServerCommandGet(r, out); },
      response);
  CheckAnswer(SerializeResponse(response, request.Method == "HEAD"), request.Method == "HEAD");
  return 0;
}
