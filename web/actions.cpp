/*
 * Carries out the two actions of the web pages: starting a synchronization and storing new
 * settings. HandleAction first compares the page the request came from with the Host header, then
 * picks the action by name and answers with a redirect. An exception from either action is logged
 * and shown on a failure page instead.
 */
#include "web/actions.h"

#include <cstdint>
#include <string_view>

#include "core/default_module.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/integer_text.h"
#include "platform/paths.h"
#include "web/html_escape.h"
#include "web/http_server.h"
#include "web/http_types.h"
#include "web/page_text.h"
#include "web/project_folder.h"
#include "web/resources.h"

namespace zelmora {

namespace {

// True when an authority ("host:port", "[::1]:port") names its port.
bool HasPort(std::string_view authority) {
  // The colons inside an IPv6 address are no port mark, so the search starts at the closing
  // bracket: "[::1]" has no port, "[::1]:8080" has one. Without a bracket it starts at 0.
  size_t bracket = authority.rfind(']');
  return authority.find(':', bracket == std::string_view::npos ? 0 : bracket) !=
         std::string_view::npos;
}

// "host[:port]" of a URL ("scheme://host[:port]/..."), with the scheme's
// default port made explicit; empty when the text is no such URL.
std::string AuthorityOfUrl(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  std::string_view scheme = url.substr(0, scheme_end);
  std::string_view rest = url.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  if (authority.empty()) return {};
  std::string result(authority);
  if (!HasPort(authority)) result += SameText(scheme, "https") ? ":443" : ":80";
  return result;
}

std::string AuthorityOfHost(std::string_view host) {
  std::string result = TrimText(host);
  if (result.empty()) return result;
  if (!HasPort(result)) result += ":80";
  return result;
}

void FailedActionPage(const std::string& action, const std::string& message,
                      TzeHTTPResponse& response) {
  std::string page = GetResourceText("propalaakcija");
  // Both values are escaped because they go into HTML, and the action name comes straight from the
  // request.
  ReplaceAllText(page, "{%ACTION%}", HtmlEscape(action));
  ReplaceAllText(page, "{%MESSAGE%}", HtmlEscape(message));
  response.SetText(std::move(page));
}

void ApplySettings(TdmDefaultZelmoraC& module, const TzeHTTPRequest& request) {
  module.EventLog->Add("Dodjela novih postavki");
  const std::string server = TrimText(request.Param("server"));
  const std::string port = TrimText(request.Param("port"));
  const std::string poll_interval = TrimText(request.Param("pollinterval"));
  const std::string root_path = TrimText(request.Param("rootpath"));

  // A field that is empty, or a number that can't be read, leaves its setting as it was.
  if (!server.empty()) module.zeTCPClient->SetHost(server);
  // Must run before the listener's port is set, since that is derived from the client's port: 7000
  // here gives 7002 there.
  if (auto value = TryStrToInt(port)) module.zeTCPClient->SetPort(*value);
  // Only stored: the running listener keeps its port until the next start.
  // The form accepts any 32-bit integer as the port, so the sum wraps in 32
  // bits instead of overflowing.
  module.ZeCHTTPServer->SetDefaultPort(
      static_cast<int32_t>(static_cast<uint32_t>(module.zeTCPClient->Port()) + 2u));
  if (auto value = TryStrToInt(poll_interval)) module.PollInterval = *value;
  // The form's path belongs to the first project, index 0, so there must be one. The folder is
  // created before the path is set; if that raises, the path stays and the settings aren't saved.
  if (module.Projects->Count() > 0 && !root_path.empty()) {
    if (!DirectoryExists(Cp1250ToUtf8(root_path))) CreateProjectFolder(*module.EventLog, root_path);
    module.Projects->SetPath(0, root_path);
  }
  module.SaveSettings();
}

}  // namespace

bool IsSameOriginRequest(const TzeHTTPRequest& request) {
  std::string origin = TrimText(request.Header("Origin"));
  // Origin is preferred, and Referer is used when it is absent or blank.
  std::string source = origin.empty() ? TrimText(request.Header("Referer")) : origin;
  if (source.empty()) return true;  // a script or a tool, not a browser page
  std::string claimed = AuthorityOfUrl(source);  // "null" and junk give empty text
  std::string host = AuthorityOfHost(request.Header("Host"));
  return !claimed.empty() && !host.empty() && SameText(claimed, host);
}

void HandleAction(TdmDefaultZelmoraC& module, const TzeHTTPRequest& request,
                  TzeHTTPResponse& response) {
  if (!IsSameOriginRequest(request)) {
    response.SetStatus(403, "Forbidden");
    return;
  }
  const std::string action = TrimText(request.Param("akcija"));
  const bool synchronize = SameText(action, "Sinhroniziraj");
  if (!synchronize && !SameText(action, "Postavi")) return;  // 200 with an empty body

  // Declared outside the try so that logging and the failure page come after the handler has
  // ended.
  std::string message;
  try {
    if (synchronize) {
      module.EventLog->Add("Pokrenuta sinkronizacija");
      module.RequestRun();
      // The browser is sent on to a page, so reloading that page doesn't repeat the action.
      response.Redirect("/index.html");
    } else {
      ApplySettings(module, request);
      response.Redirect("/postavke.html");
    }
    return;
  } catch (const std::exception& e) {
    message = e.what();
  }
  module.EventLog->Add(message);
  FailedActionPage(action, message, response);
}

}  // namespace zelmora
