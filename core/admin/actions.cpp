#include "core/admin/actions.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/admin/project_folder.h"
#include "core/config_file_text.h"
#include "core/default_module.h"
#include "core/project_root.h"
#include "core/server_port.h"
#include "core/settings.h"
#include "eventlog/event_log.h"
#include "platform/accounts.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/integer_text.h"
#include "platform/socket_owner.h"
#include "platform/trim_blanks.h"
#include "platform/trusted_file.h"
#include "web/html_escape.h"
#include "web/http_types.h"
#include "web/page_text.h"
#include "web/peer_address.h"
#include "web/resources.h"

namespace zelmora {

namespace {

// True when an authority ("host:port", "[::1]:port") names its port.
bool HasPort(std::string_view authority) {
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
  std::string result = std::string(TrimBlanks(host));
  if (result.empty()) return result;
  if (!HasPort(result)) result += ":80";
  return result;
}

void FailedActionPage(const std::string& action, const std::string& message,
                      TzeHTTPResponse& response) {
  std::string page = GetResourceText("propalaakcija");
  ReplaceAllText(page, "{%ACTION%}", HtmlEscape(action));
  ReplaceAllText(page, "{%MESSAGE%}", HtmlEscape(message));
  response.SetText(std::move(page));
}

// Whoever may change the settings points the program at any folder it may
// reach, which the next run makes a mirror of the server's. Without a login
// that is only the machine's administrator: root, or the user the program
// runs as, known by the socket its connection comes from (an address of
// this machine proves nothing, every local user has them all). With a
// login, the login decides.
void CheckSettingsPeer(const TdmDefaultZelmoraC& module, const TzeHTTPRequest& request) {
  if (!request.User.empty()) return;
  if (!IsLoopbackPeer(request.PeerAddress)) {
    throw Exception(Format(
        "Bez prijave se postavke mogu mijenjati samo na ovom računalu (adresa %s nije lokalna). "_cp1250
        "Za promjene s drugih računala postavite lozinku: ZelmoraC /PASSWORD IME"_cp1250,
        {request.PeerAddress}));
  }
  if (request.PeerUid && IsRootOrProgramUser(*request.PeerUid)) return;

  const uint32_t program_uid = ProgramUser();
  const std::string program_user = Utf8ToCp1250Lossy(AccountName(program_uid));
  const std::string allowed =
      program_uid == 0 ? "root"
                       : Format("korisnik %s (pod kojim program radi) ili root", {program_user});
  const std::string requester = request.PeerUid
                                    ? Format("ovu vezu je otvorio korisnik %s",
                                             {Utf8ToCp1250Lossy(AccountName(*request.PeerUid))})
                                    : std::string("nije poznato tko je otvorio ovu vezu");
  // The daemon's logins are root's to set; the desktop program reads its
  // user's own.
  const std::string setter =
      module.Service() || program_uid == 0 ? "root" : Format("korisnik %s", {program_user});
  throw Exception(
      Format("Bez prijave postavke mijenja samo %s s ovog računala, a %s. "_cp1250
             "Postavite lozinku: kao %s pokrenite ZelmoraC /PASSWORD IME",
             {allowed, requester, setter}));
}

// The error's message for the event log: a form value it quotes is cut to
// kLoggedValueLength characters, so that a refused value of any length
// cannot swell the log. The page shows the whole message.
std::string LoggedMessage(std::string message, const TzeHTTPRequest& request) {
  constexpr size_t kLoggedValueLength = 200;
  for (const char* field : {"rootpath", "port", "server", "pollinterval"}) {
    const std::string value = std::string(TrimBlanks(request.Param(field)));
    if (value.size() <= kLoggedValueLength) continue;
    const std::string cut = value.substr(0, kLoggedValueLength) + "…"_cp1250;
    for (size_t at = message.find(value); at != std::string::npos;
         at = message.find(value, at + cut.size())) {
      message.replace(at, value.size(), cut);
    }
  }
  return message;
}

// The form's values over the current settings, as a new value: an empty or
// unreadable field keeps its setting, the root path is the first project's.
// Refusals come before any change: a refused form changes nothing.
void ApplyForm(TdmDefaultZelmoraC& module, const TzeHTTPRequest& request) {
  module.EventLog->Add("Dodjela novih postavki");
  const std::string server = std::string(TrimBlanks(request.Param("server")));
  const std::string port = std::string(TrimBlanks(request.Param("port")));
  const std::string poll_interval = std::string(TrimBlanks(request.Param("pollinterval")));
  const std::string root_path = std::string(TrimBlanks(request.Param("rootpath")));

  const std::optional<int32_t> new_port = TryStrToInt(port);
  if (new_port && !IsServerPortInRange(*new_port)) {
    throw Exception(Format("Neispravan port '%s'", {port}));
  }
  // Any integer is an interval; 0 or less: runs back to back.
  const std::optional<int32_t> new_poll_interval = TryStrToInt(poll_interval);
  CheckConfigFileValue(server);
  CheckConfigFileValue(root_path);
  TzeSettings settings = module.Settings();
  const bool new_root = !settings.Projects.empty() && !root_path.empty();
  if (new_root) CheckProjectRoot(root_path);

  if (!server.empty()) settings.Server = server;
  if (new_port) settings.Port = *new_port;
  if (new_poll_interval) settings.PollInterval = *new_poll_interval;
  if (new_root) {
    // The administrator's choice: an existing folder, empty or not, is
    // taken over as it is, with nothing made and no rights changed.
    if (!DirectoryExists(Cp1250ToUtf8(root_path))) CreateProjectFolder(*module.EventLog, root_path);
    settings.Projects.front().Path = root_path;
  }
  module.ApplySettings(std::move(settings));
  module.SaveSettings();
}

}  // namespace

bool IsSameOriginRequest(const TzeHTTPRequest& request) {
  std::string origin = std::string(TrimBlanks(request.Header("Origin")));
  std::string source = origin.empty() ? std::string(TrimBlanks(request.Header("Referer"))) : origin;
  if (source.empty()) return true;               // a script or a tool, not a browser page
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
  const std::string action = std::string(TrimBlanks(request.Param("akcija")));
  const bool synchronize = SameText(action, "Sinhroniziraj");
  if (!synchronize && !SameText(action, "Postavi")) return;  // 200 with an empty body

  std::string message;
  try {
    if (synchronize) {
      module.EventLog->Add("Pokrenuta sinkronizacija");
      module.RequestRun();
      response.Redirect("/index.html");
    } else {
      CheckSettingsPeer(module, request);
      ApplyForm(module, request);
      response.Redirect("/postavke.html");
    }
    return;
  } catch (const std::exception& e) {
    message = e.what();
  }
  module.EventLog->Add(LoggedMessage(message, request));
  FailedActionPage(action, message, response);
}

}  // namespace zelmora
