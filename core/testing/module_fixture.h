// Test fixtures for the client module: fresh program and common data folders
// (so a module never reads /etc or a file beside the test binary), and an
// application object that records error reports instead of printing them.
// One test thread.
#pragma once

#include <string>
#include <vector>

#include "core/application.h"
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
