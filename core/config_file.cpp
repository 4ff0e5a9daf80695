// The client module's configuration file, zeClient.xml: where it is, how it
// is read into the module's settings and how the settings are written back.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config_file_text.h"
#include "core/default_module.h"
#include "core/line_ends.h"
#include "core/server_port.h"
#include "core/settings.h"
#include "eventlog/event_log.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/integer_text.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/safe_chase.h"
#include "platform/trim_blanks.h"
#include "xml/xml_node.h"

namespace zelmora {

namespace {

constexpr const char* kConfigFileName = "zeClient.xml";
constexpr const char* kDefaultProjectName = "tumel";
constexpr const char* kDefaultProjectPath = "/opt/tumel";

// Reads and parses the configuration file into `root` (ParseConfigText); a
// file read as UTF-8 is logged so.
void ParseConfigFile(const std::string& path, TzeXMLNode& root, TtuEventLog& log) {
  const std::string bytes = ReadWholeFile(path);
  const TzeConfigFileText file = DecodeConfigFile(bytes);
  if (file.ReadAsUtf8) log.Add("Konfiguracijska datoteka pročitana je kao UTF-8");
  ParseConfigText(bytes, file, root);
}

}  // namespace

std::string TdmDefaultZelmoraC::ConfigFileName() const {
  if (!config_file_.empty()) return config_file_;
  std::string beside_program = ProgramFolder() + kConfigFileName;
  if (FileExists(beside_program)) return beside_program;
  return ConfigFolder() + "/" + kConfigFileName;
}

std::string TdmDefaultZelmoraC::ConfigFolder() const {
  // The desktop program run by a desktop user keeps its files among the
  // user's own; the daemon and a root-run desktop program use the common one.
  if (!Service() && !RunsAsRoot()) return UserConfigFolder() + "/tumel/zelmora";
  return CommonDataFolder() + "/tumel/zelmora";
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
  try {
    if (FileExists(path)) {
      EventLog->Add(Format("Dohvat postavki iz %s", {Utf8ToCp1250Lossy(path)}));
      ParseConfigFile(path, root, *EventLog);
    } else {
      const std::string note =
          Format("Konfiguracijska datoteka %s ne postoji: koriste se zadane postavke",
                 {Utf8ToCp1250Lossy(path)});
      EventLog->Add(note);
      if (TzeService* service = Service()) {
        service->LogMessage(note, EVENTLOG_INFORMATION_TYPE, 0, 0);
      }
    }
  } catch (...) {
    settings_load_failed_ = true;
    throw;
  }
  settings_load_failed_ = false;
  ApplySettings(ReadSettings(root, *EventLog));
  NoteRunsWithoutPause();
}

void TdmDefaultZelmoraC::NoteRunsWithoutPause() {
  const int32_t interval = PollInterval();
  if (interval > 0) return;
  const std::string note = Format(NoPauseNoteFormat(), {interval});
  EventLog->Add(note);
  if (TzeService* service = Service()) service->LogMessage(note, EVENTLOG_INFORMATION_TYPE, 0, 0);
}

const char* NoPauseNoteFormat() {
  return "Interval sinkronizacije je %d min: sinkronizacije slijede jedna za drugom bez pauze";
}

void TdmDefaultZelmoraC::LoadDefaultSettings() {
  TzeXMLNode empty;
  ApplySettings(ReadSettings(empty, *EventLog));
}

void TdmDefaultZelmoraC::ReloadSettings() {
  TzeXMLNode root;
  try {
    EventLog->Add("Lociranje konfiguracijske datoteke");
    std::string path = ConfigFileName();
    EventLog->Add(Format("Dohvat postavki iz %s", {Utf8ToCp1250Lossy(path)}));
    ParseConfigFile(path, root, *EventLog);
  } catch (const std::exception& error) {
    settings_load_failed_ = true;
    std::string message = Format("Postavke nisu ponovno učitane: %s", {error.what()});
    EventLog->Add(message);
    // The system log's copy also says where.
    if (TzeService* service = Service()) {
      service->LogMessage(message + " (" + ConfigFilePlace(error) + ")", EVENTLOG_ERROR_TYPE, 0, 0);
    }
    return;
  }
  settings_load_failed_ = false;
  ApplySettings(ReadSettings(root, *EventLog));
  NoteRunsWithoutPause();
}

void TdmDefaultZelmoraC::DoReload(TComponent*) { ReloadSettings(); }

TzeSettings ReadSettings(TzeXMLNode& root, TtuEventLog& log) {
  TzeSettings settings;
  log.Add("Dohvat postavki spajanja");
  // Missing elements are created empty in the tree, so they read as empty
  // text and take their defaults; the tree is never written back.
  TzeXMLNode* server = root.FindChild("serversettings", true);
  settings.Server = server->FindChild("serveradress", true)->Text();
  const std::string port_text = server->FindChild("defaultport", true)->Text();
  settings.Port = StrToIntDef(port_text, kDefaultServerPort);
  // A number that is no port is taken like text that is no number, but said.
  if (!IsServerPortInRange(settings.Port)) {
    log.Add(Format("Neispravan port '%s'", {port_text}));
    settings.Port = kDefaultServerPort;
  }
  const std::string poll_text = server->FindChild("defaultpollinterval", true)->Text();
  // Taken as written: 0 or less makes the loop run at every tick.
  settings.PollInterval = StrToIntDef(poll_text, kDefaultPollInterval);

  log.Add("Dohvat projekata");
  TzeXMLNode* list = root.FindChild("projects", true);
  for (int i = list->IndexOfChild("project", 0); i >= 0; i = list->IndexOfChild("project", i + 1)) {
    TzeXMLNode* project = list->Child(i);
    std::string name(TrimBlanks(project->FindChild("name", true)->Text()));
    std::string path(TrimBlanks(project->FindChild("path", true)->Text()));
    if (name.empty() || path.empty()) continue;
    log.Add(Format("Dohvat projekta %s", {name}));
    settings.Projects.push_back({name, path});
  }
  if (settings.Projects.empty()) {
    log.Add(
        Format("Nema definiranih projekata, kreira se dafault projekt %s", {kDefaultProjectName}));
    settings.Projects.push_back({kDefaultProjectName, kDefaultProjectPath});
  }
  return settings;
}

void TdmDefaultZelmoraC::SaveSettings() {
  // One save at a time, each writing the value as it is when it starts: the
  // last save after a change writes that change, whoever made it.
  MutexLock saving(save_lock_);
  EventLog->Add("Snimanje postavki");
  TzeXMLNode root;
  root.SetName("xml");
  WriteSettings(Settings(), root, *EventLog);
  const std::string path = ConfigFileName();
  // The desktop user's own folder is made on the first save.
  // A failure here shows as the failure to write the file below.
  if (!Service() && !RunsAsRoot() && config_file_.empty()) {
    UniqueFd folder;
    ChaseRefusal refusal;
    ChaseFolder(FolderOf(path), true, folder, refusal);
  }
  // A file that did not load is the admin's, perhaps with one typo: kept
  // once beside the new one rather than replaced by settings that lack it.
  if (settings_load_failed_.exchange(false) && FileExists(path)) {
    try {
      CopyFileKeepingMode(path, path + ".bak");
    } catch (...) {
      settings_load_failed_ = true;
      throw;
    }
    EventLog->Add(Format("Prethodna konfiguracijska datoteka sačuvana je kao %s",
                         {Utf8ToCp1250Lossy(path + ".bak")}));
  }
  ReplaceFileContents(path, EncodeConfigFile(WithCrLfLineEnds(root.ToXML())));
}

void WriteSettings(const TzeSettings& settings, TzeXMLNode& root, TtuEventLog& log) {
  log.Add("Snimanje postavki spajanja");
  TzeXMLNode* server = root.FindChild("serversettings", true);
  server->FindChild("serveradress", true)->SetText(settings.Server);
  server->FindChild("defaultport", true)->SetText(std::to_string(settings.Port));
  server->FindChild("defaultpollinterval", true)->SetText(std::to_string(settings.PollInterval));
  log.Add("Snimanje projekata");
  for (const TzeProject& project : settings.Projects) {
    TzeXMLNode* element = new TzeXMLNode(root.FindChild("projects", true));
    element->SetName("project");
    element->FindChild("name", true)->SetText(project.Name);
    element->FindChild("path", true)->SetText(project.Path);
  }
}

}  // namespace zelmora
