// The client module's configuration file, zeClient.xml: where it is, how it
// is read into the module's settings and how the settings are written back.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config_content_check.h"
#include "core/config_file_text.h"
#include "core/config_places.h"
#include "core/default_module.h"
#include "core/line_ends.h"
#include "core/server_port.h"
#include "core/settings.h"
#include "eventlog/event_log.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/integer_text.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/trim_blanks.h"
#include "web/access_file.h"
#include "xml/xml_node.h"

namespace zelmora {

namespace {

constexpr const char* kDefaultProjectName = "tumel";

// No configuration is larger: a thousand projects take a few hundred KiB.
constexpr size_t kConfigFileLimit = 16 * 1024 * 1024;

// The configuration file as the program takes it (web/access_file.h): a
// file that is refused raises EUntrustedFile; a missing one is nullopt.
std::optional<TzeAccessFile> ReadConfigFile(const std::string& path, TtuEventLog& log) {
  TzeAccessFile file = ReadAccessFile(path, kConfigFileLimit);
  if (file.Missing) return std::nullopt;
  log.Add(Format("Dohvat postavki iz %s", {Utf8ToCp1250Lossy(path)}));
  if (file.Refused) throw EUntrustedFile(file.Problem);
  return file;
}

// Parses the file's bytes into `root` (ParseConfigText); a file read as
// UTF-8 is logged so. Returns the problems of what it holds
// (ConfigContentProblems); raises EConfigFileError for a file that does not
// load.
TzeConfigProblems ParseConfigFile(const std::string& bytes, TzeXMLNode& root, TtuEventLog& log) {
  bool utf8 = bytes.starts_with("\xEF\xBB\xBF");
  try {
    const TzeConfigFileText file = DecodeConfigFile(bytes);
    utf8 = file.ReadAsUtf8;
    if (file.ReadAsUtf8) log.Add("Konfiguracijska datoteka pročitana je kao UTF-8"_cp1250);
    ParseConfigText(bytes, file, root);
    return ConfigContentProblems(WithCrLfLineEnds(file.Text));
  } catch (const EXMLParseError& error) {
    throw EConfigFileError(error.Message(), error.Offset(), TextPlace(bytes, error.Offset(), utf8));
  }
}

}  // namespace

TzeConfigPlaces TdmDefaultZelmoraC::ConfigPlaces() const {
  if (!config_file_.empty()) return NamedConfigPlaces(config_file_);
  return FindConfigPlaces(!Service() && !RunsAsRoot());
}

std::string TdmDefaultZelmoraC::ConfigFileName() const { return ConfigPlaces().ReadFile; }

std::string TdmDefaultZelmoraC::ConfigFilePlace(const std::exception& error) const {
  // A refused file's message names it already.
  if (dynamic_cast<const EUntrustedFile*>(&error)) return std::string();
  std::string place = Utf8ToCp1250Lossy(ConfigFileName());
  if (const auto* parse = dynamic_cast<const EConfigFileError*>(&error)) {
    place += ", " + parse->Place();
  }
  if (const auto* parse = dynamic_cast<const EXMLParseError*>(&error)) {
    place += Format(", bajt %d", {static_cast<unsigned long>(parse->Offset())});
  }
  return place;
}

void TdmDefaultZelmoraC::LoadSettings() {
  EventLog->Add("Lociranje konfiguracijske datoteke");
  TzeXMLNode root;
  const TzeConfigPlaces places = ConfigPlaces();
  const std::string& path = places.ReadFile;
  TzeConfigProblems problems;
  try {
    if (std::optional<TzeAccessFile> file = ReadConfigFile(path, *EventLog)) {
      problems = ParseConfigFile(file->Text, root, *EventLog);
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
  ReportConfigProblems(path, std::move(problems));
  ApplySettings(ReadSettings(root, *EventLog, DefaultProjectPath(places)));
  NoteRunsWithoutPause();
}

std::string TdmDefaultZelmoraC::DefaultProjectPath(const TzeConfigPlaces& places) {
  return Utf8ToCp1250Lossy(DefaultProjectFolder(places));
}

void TdmDefaultZelmoraC::ReportConfigProblems(const std::string& path, TzeConfigProblems problems) {
  TzeService* service = Service();
  for (const std::string& problem : problems.Listed) {
    EventLog->Add(problem);
    if (service) {
      service->LogMessage(problem + " (" + Utf8ToCp1250Lossy(path) + ")", EVENTLOG_WARNING_TYPE, 0,
                          0);
    }
  }
  config_problems_ = std::move(problems);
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
  ApplySettings(ReadSettings(empty, *EventLog, DefaultProjectPath(ConfigPlaces())));
}

void TdmDefaultZelmoraC::ReloadSettings() {
  TzeXMLNode root;
  const TzeConfigPlaces places = ConfigPlaces();
  TzeConfigProblems problems;
  try {
    EventLog->Add("Lociranje konfiguracijske datoteke");
    std::optional<TzeAccessFile> file = ReadConfigFile(places.ReadFile, *EventLog);
    // A file that has gone fails the reload as a read of it would.
    if (!file) throw FileOpenError(places.ReadFile, ENOENT);
    problems = ParseConfigFile(file->Text, root, *EventLog);
  } catch (const std::exception& error) {
    settings_load_failed_ = true;
    std::string message = Format("Postavke nisu ponovno učitane: %s"_cp1250, {error.what()});
    EventLog->Add(message);
    // The system log's copy also says where.
    if (TzeService* service = Service()) {
      const std::string place = ConfigFilePlace(error);
      service->LogMessage(place.empty() ? message : message + " (" + place + ")",
                          EVENTLOG_ERROR_TYPE, 0, 0);
    }
    return;
  }
  settings_load_failed_ = false;
  ReportConfigProblems(places.ReadFile, std::move(problems));
  ApplySettings(ReadSettings(root, *EventLog, DefaultProjectPath(places)));
  NoteRunsWithoutPause();
}

void TdmDefaultZelmoraC::DoReload(TComponent*) { ReloadSettings(); }

TzeSettings ReadSettings(TzeXMLNode& root, TtuEventLog& log,
                         const std::string& default_project_path) {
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
    settings.Projects.push_back({kDefaultProjectName, default_project_path});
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
  const TzeConfigPlaces places = ConfigPlaces();
  const std::string& path = places.SaveFile;
  // A file that did not load is the admin's, perhaps with one typo: kept
  // once beside the new one rather than replaced by settings that lack it.
  // Read and written as the file itself is: a refused one stops the save.
  if (settings_load_failed_.exchange(false)) {
    try {
      TzeAccessFile old_file = ReadAccessFile(path, kConfigFileLimit);
      if (old_file.Refused) throw EUntrustedFile(old_file.Problem);
      if (!old_file.Missing) {
        WriteAccessFile(path + ".bak", old_file.Text, old_file.Mode);
        EventLog->Add(Format("Prethodna konfiguracijska datoteka sačuvana je kao %s"_cp1250,
                             {Utf8ToCp1250Lossy(path + ".bak")}));
      }
    } catch (...) {
      settings_load_failed_ = true;
      throw;
    }
  }
  // A desktop user's own folder is made on the first save.
  WriteAccessFile(path, EncodeConfigFile(WithCrLfLineEnds(root.ToXML())), std::nullopt,
                  places.MakeFolder);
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
