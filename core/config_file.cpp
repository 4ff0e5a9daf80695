// The client module's configuration file, zeClient.xml: where it is, how it
// is read into the module's settings and how the settings are written back.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/default_module.h"
#include "core/line_ends.h"
#include "core/server_port.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/integer_text.h"
#include "platform/paths.h"
#include "platform/trim_blanks.h"
#include "snapshot/xml_node.h"
#include "web/http_server.h"

namespace zelmora {

namespace {

constexpr const char* kConfigFileName = "zeClient.xml";
constexpr int32_t kDefaultServerPort = 1974;
constexpr int32_t kDefaultPollInterval = 60;
constexpr const char* kDefaultProjectName = "tumel";
constexpr const char* kDefaultProjectPath = "/opt/tumel";

// A file that is well-formed UTF-8 and holds bytes above 127 was saved as
// UTF-8, as editors do by default (Windows-1250 text with Croatian letters
// is almost never well-formed UTF-8): its text in Windows-1250, with line
// ends as read. Any other file is Windows-1250 already: nullopt. A character
// without a Windows-1250 form refuses the file, naming its line: read
// otherwise, a path holding it would name another folder.
std::optional<std::string> Utf8ConfigText(const std::string& bytes, const std::string& path) {
  bool high = false;
  for (char c : bytes) high = high || static_cast<unsigned char>(c) > 127;
  if (!high || !IsUtf8(bytes)) return std::nullopt;
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // an editor's byte order mark
  if (std::optional<std::string> converted = Utf8ToCp1250(text)) return converted;
  std::string lines = WithCrLfLineEnds(text);
  int32_t line = 1;
  for (size_t begin = 0; begin < lines.size(); ++line) {
    size_t end = lines.find("\r\n", begin);
    if (!Utf8ToCp1250(std::string_view(lines).substr(begin, end - begin))) break;
    begin = end + 2;
  }
  throw Exception(Format(
      "Konfiguracijsku datoteku %s nije moguće pročitati: zapisana je u UTF-8, a redak %d "
      "sadrži znak koji nije moguće zapisati u kodnoj stranici sustava",
      {Utf8ToCp1250Lossy(path), line}));
}

// The byte of the file that stands at `at` in `text`, the file's text as
// ParseConfigFile parses. Line ends and, in a file read as UTF-8, letters
// take other bytes in the file, so the line and the letter within it are
// counted in the text and found again in the file.
size_t FileOffsetOf(const std::string& bytes, bool utf8, const std::string& text, size_t at) {
  size_t line = 0, line_start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos && end < at;
       end = text.find("\r\n", end + 2)) {
    ++line;
    line_start = end + 2;
  }
  size_t letters = at - line_start;
  size_t pos = utf8 && bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // Line ends as WithCrLfLineEnds splits them: CR LF, a lone CR, a lone LF.
  for (; line > 0 && pos < bytes.size(); --line) {
    pos = bytes.find_first_of("\r\n", pos);
    if (pos == std::string::npos) return bytes.size();
    pos += bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n' ? 2 : 1;
  }
  for (; letters > 0 && pos < bytes.size(); --letters) {
    ++pos;
    while (utf8 && pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80) {
      ++pos;
    }
  }
  return pos;
}

// Reads and parses the configuration file into `root`: its text in
// Windows-1250 with CR LF line ends (a file read as UTF-8 is logged so). A
// text the parser refuses raises EXMLParseError at the file's own byte.
void ParseConfigFile(const std::string& path, TzeXMLNode& root, TtuEventLog& log) {
  const std::string bytes = ReadWholeFile(path);
  std::optional<std::string> converted = Utf8ConfigText(bytes, path);
  if (converted) log.Add("Konfiguracijska datoteka pročitana je kao UTF-8");
  const std::string text = WithCrLfLineEnds(converted ? *converted : bytes);
  try {
    root.ParseXML(text);
  } catch (const EXMLParseError& error) {
    throw EXMLParseError(error.Message(),
                         FileOffsetOf(bytes, converted.has_value(), text, error.Offset()));
  }
}

}  // namespace

std::string TdmDefaultZelmoraC::ConfigFileName() const {
  std::string beside_program = ProgramFolder() + kConfigFileName;
  if (FileExists(beside_program)) return beside_program;
  return CommonDataFolder() + "/tumel/zelmora/" + kConfigFileName;
}

std::string TdmDefaultZelmoraC::ConfigFilePlace(const std::exception& error) const {
  std::string place = Utf8ToCp1250Lossy(ConfigFileName());
  if (const auto* parse = dynamic_cast<const EXMLParseError*>(&error)) {
    place += Format(", bajt %d", {static_cast<unsigned long>(parse->Offset())});
  }
  return place;
}

void TdmDefaultZelmoraC::LoadSettings() {
  EventLog->Add("Lociranje konfiguracijske datoteke");
  TzeXMLNode root;
  std::string path = ConfigFileName();
  if (FileExists(path)) {
    EventLog->Add(Format("Dohvat postavki iz %s", {Utf8ToCp1250Lossy(path)}));
    ParseConfigFile(path, root, *EventLog);
  }
  LoadServerSettings(root);
  LoadProjects(root);
}

void TdmDefaultZelmoraC::ReloadSettings() {
  TzeXMLNode root;
  try {
    EventLog->Add("Lociranje konfiguracijske datoteke");
    std::string path = ConfigFileName();
    EventLog->Add(Format("Dohvat postavki iz %s", {Utf8ToCp1250Lossy(path)}));
    ParseConfigFile(path, root, *EventLog);
  } catch (const std::exception& error) {
    std::string message = Format("Postavke nisu ponovno učitane: %s", {error.what()});
    EventLog->Add(message);
    // The system log's copy also says where.
    if (TzeService* service = Service()) {
      service->LogMessage(message + " (" + ConfigFilePlace(error) + ")", EVENTLOG_ERROR_TYPE, 0, 0);
    }
    return;
  }
  LoadServerSettings(root);
  LoadProjects(root);
}

void TdmDefaultZelmoraC::DoReload(TComponent*) { ReloadSettings(); }

void TdmDefaultZelmoraC::LoadServerSettings(TzeXMLNode& root) {
  EventLog->Add("Dohvat postavki spajanja");
  // Missing elements are created empty in the tree, so they read as empty
  // text and take their defaults; the tree is never written back.
  TzeXMLNode* server = root.FindChild("serversettings", true);
  zeTCPClient->SetHost(server->FindChild("serveradress", true)->Text());
  const std::string port_text = server->FindChild("defaultport", true)->Text();
  int32_t port = StrToIntDef(port_text, kDefaultServerPort);
  // A number that is no port is taken like text that is no number, but said.
  if (!IsServerPortInRange(port)) {
    EventLog->Add(Format("Neispravan port '%s'", {port_text}));
    port = kDefaultServerPort;
  }
  zeTCPClient->SetPort(port);
  // The web administration always listens two ports above the server's.
  ZeCHTTPServer->SetDefaultPort(port + 2);
  PollInterval =
      StrToIntDef(server->FindChild("defaultpollinterval", true)->Text(), kDefaultPollInterval);
}

void TdmDefaultZelmoraC::LoadProjects(TzeXMLNode& root) {
  EventLog->Add("Dohvat projekata");
  // Built aside and put in at once: the web pages never see a list half read.
  std::vector<TzeProject> projects;
  TzeXMLNode* list = root.FindChild("projects", true);
  for (int i = list->IndexOfChild("project", 0); i >= 0; i = list->IndexOfChild("project", i + 1)) {
    TzeXMLNode* project = list->Child(i);
    std::string name(TrimBlanks(project->FindChild("name", true)->Text()));
    std::string path(TrimBlanks(project->FindChild("path", true)->Text()));
    if (name.empty() || path.empty()) continue;
    EventLog->Add(Format("Dohvat projekta %s", {name}));
    projects.push_back({name, path});
  }
  if (projects.empty()) {
    EventLog->Add(
        Format("Nema definiranih projekata, kreira se dafault projekt %s", {kDefaultProjectName}));
    projects.push_back({kDefaultProjectName, kDefaultProjectPath});
  }
  Projects->Replace(std::move(projects));
}

void TdmDefaultZelmoraC::SaveSettings() {
  EventLog->Add("Snimanje postavki");
  TzeXMLNode root;
  root.SetName("xml");
  SaveServerSettings(root);
  SaveProjects(root);
  ReplaceFileContents(ConfigFileName(), WithCrLfLineEnds(root.ToXML()));
}

void TdmDefaultZelmoraC::SaveServerSettings(TzeXMLNode& root) {
  EventLog->Add("Snimanje postavki spajanja");
  TzeXMLNode* server = root.FindChild("serversettings", true);
  server->FindChild("serveradress", true)->SetText(zeTCPClient->Host());
  server->FindChild("defaultport", true)->SetText(std::to_string(zeTCPClient->Port()));
  server->FindChild("defaultpollinterval", true)->SetText(std::to_string(PollInterval.load()));
}

void TdmDefaultZelmoraC::SaveProjects(TzeXMLNode& root) {
  EventLog->Add("Snimanje projekata");
  for (const TzeProject& project : Projects->All()) {
    TzeXMLNode* element = new TzeXMLNode(root.FindChild("projects", true));
    element->SetName("project");
    element->FindChild("name", true)->SetText(project.Name);
    element->FindChild("path", true)->SetText(project.Path);
  }
}

}  // namespace zelmora
