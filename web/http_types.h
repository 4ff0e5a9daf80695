// A parsed HTTP request and the response the handler fills. Plain values, so
// routing and actions are tested without sockets. A request is built by the
// server's connection thread, given its user by the gate and then only
// read; nothing here is shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelmora {

struct TzeHTTPRequest {
  std::string Method;    // "GET", "HEAD", "POST", ... as sent
  std::string Document;  // decoded path without the query string
  std::string Query;     // raw query string (without '?')
  std::string ContentType;
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;  // as received
  // The client's IP address, as text.
  std::string PeerAddress;
  // For a loopback client, the uid owning its socket, as the kernel tells
  // it; none for any other client and when the owner could not be learned.
  std::optional<uint32_t> PeerUid;
  // Whose places the connection holds and whose logins are paced and
  // tallied (web/peer_address.h); empty when no server made the request.
  std::string PeerKey;
  // When the server gives up on the request; none without a server.
  std::optional<std::chrono::steady_clock::time_point> Deadline;
  // The listed user the gate took the login of; empty when no login was
  // needed (nobody is listed) or no gate has run.
  std::string User;
  // Decoded name=value pairs: body first (form posts), then the query.
  std::vector<std::pair<std::string, std::string>> Params;

  // Value of the first parameter with that name (ignoring case), else "".
  std::string Param(const std::string& name) const;
  // Value of the first header with that name (ignoring case), else "".
  std::string Header(const std::string& name) const;
};

struct TzeHTTPResponse {
  int ResponseNo = 200;
  std::string ResponseText = "OK";
  std::string ContentType;  // empty: "text/html"
  std::string ContentText;  // body, when HasBody
  bool HasBody = false;
  std::string Location;  // redirects
  // WWW-Authenticate of a 401, else empty.
  std::string Authenticate;
  // Set on a refused login: the server then answers this client's address
  // no sooner than a pause after now (TzeHTTPServer).
  bool PacePeer = false;

  void SetText(std::string body, std::string content_type = "text/html");
  // A stored resource's bytes, sent as they are.
  void SetStream(std::string_view bytes, std::string content_type);
  void Redirect(const std::string& location);  // 302 "Moved Temporarily"
  void SetStatus(int number, std::string text);
};

// %XX escapes decoded; with plus_is_blank also "+" as a blank (form fields).
// A "%" not followed by two hexadecimal digits is kept as it is.
std::string UrlDecode(std::string_view text, bool plus_is_blank);

// Fills Document and Params from a request target ("/path?query") and, for a
// form post, the body. The body's pairs come first.
void DecodeRequestTarget(TzeHTTPRequest& request, std::string_view target);

// True when the content type names application/x-www-form-urlencoded
// (parameters such as "; charset=..." ignored).
bool IsFormContentType(std::string_view content_type);

// The whole answer as it goes on the wire: status line, Connection: close,
// Content-Type, Content-Length (only with a body), Location (redirects),
// WWW-Authenticate (a 401), the two headers that forbid showing the answer
// inside another site's frame (X-Frame-Options, Content-Security-Policy
// frame-ancestors), Server, a blank line and the body. A HEAD answer carries
// the headers only.
std::string SerializeResponse(const TzeHTTPResponse& response, bool head_request);

}  // namespace zelmora
