// A parsed HTTP request and the response the handler fills. Plain values, so
// routing and actions are tested without sockets.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zelmora {

struct TzeHTTPRequest {
  std::string Method;    // "GET", "HEAD", "POST", ...
  std::string Document;  // decoded path without the query string
  std::string Query;     // raw query string (without '?')
  std::string ContentType;
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;  // as received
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
  std::string Location;     // redirects

  void SetText(std::string body, std::string content_type = "text/html");
  void Redirect(const std::string& location);  // 302 "Moved Temporarily"
};

}  // namespace zelmora
