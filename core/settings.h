// TzeSettings: the client's settings as one value: what the configuration
// file holds and the settings page changes. The module keeps one such value
// and replaces it whole (TdmDefaultZelmoraC::Settings, ApplySettings); the
// file is read into a value and a value is written to the file by the two
// functions below. A plain value: copy it freely, on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/projects.h"
#include "core/server_port.h"

namespace zelmora {

class TtuEventLog;
class TzeXMLNode;

// The poll interval, in minutes, when the file names none.
inline constexpr int32_t kDefaultPollInterval = 60;

struct TzeSettings {
  std::string Server;  // the synchronisation server's host (Windows-1250)
  int32_t Port = kDefaultServerPort;
  int32_t PollInterval = kDefaultPollInterval;  // minutes
  std::vector<TzeProject> Projects;             // file order; the pages show the first
  // The web administration's port: always the server's + 2.
  int32_t HTTPPort() const { return WebPortOf(Port); }

  bool operator==(const TzeSettings&) const = default;
};

// The settings in a parsed configuration file, with the event log's entries
// of a load ("Dohvat postavki spajanja", a port that is no good,
// "Dohvat projekata", each project, the default project when none is named).
// Missing elements take their defaults; a root without any: all defaults and
// the default project ("tumel" at `default_project_path`, Windows-1250). The
// tree gains the missing elements, empty.
TzeSettings ReadSettings(TzeXMLNode& root, TtuEventLog& log,
                         const std::string& default_project_path = "/opt/tumel");

// "Interval sinkronizacije je %d min: ...": what a start, a reload and the
// check say once of an interval of 0 or less (runs back to back).
const char* NoPauseNoteFormat();

// The value as the configuration file's tree under `root` (named by the
// caller), with the event log's entries of a save.
void WriteSettings(const TzeSettings& settings, TzeXMLNode& root, TtuEventLog& log);

}  // namespace zelmora
