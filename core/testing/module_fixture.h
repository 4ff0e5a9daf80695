// Test fixtures for the client module: fresh program and common data folders
// (so a module never reads /etc or a file beside the test binary), and an
// application object that records error reports instead of printing them.
// One test thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/application.h"
#include "core/default_module.h"
#include "core/settings.h"
#include "testsupport/temp_folder.h"

namespace zelmora::testing {

// Redirects ProgramFolder() and CommonDataFolder() to two temporary folders
// for its life. ConfigBesideProgram()/ConfigAtCommonLocation() are the two
// places the configuration file can be; the common one's folders are created
// only when `create_common_folders` is set.
class ConfigFolders {
 public:
  explicit ConfigFolders(bool create_common_folders = true);
  ~ConfigFolders();
  ConfigFolders(const ConfigFolders&) = delete;
  ConfigFolders& operator=(const ConfigFolders&) = delete;

  std::string ConfigBesideProgram() const;
  std::string ConfigAtCommonLocation() const;
  const TempFolder& Program() const { return program_; }
  const TempFolder& Common() const { return common_; }

 private:
  TempFolder program_;
  TempFolder common_;
};

// Installed as Application() for its life; keeps every error report.
class RecordingApplication : public TzeApplication {
 public:
  RecordingApplication();
  ~RecordingApplication() override;
  void ShowException(const std::string& message) override { reports.push_back(message); }

  std::vector<std::string> reports;
};

}  // namespace zelmora::testing

namespace zelmora {

// Changes the module's settings as the settings action does: `edit` gets a
// copy of the whole value, which is then applied whole.
template <class Edit>
void EditSettings(TdmDefaultZelmoraC& module, Edit edit) {
  TzeSettings settings = module.Settings();
  edit(settings);
  module.ApplySettings(std::move(settings));
}

}  // namespace zelmora
