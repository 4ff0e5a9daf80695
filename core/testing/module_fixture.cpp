#include "core/testing/module_fixture.h"

#include <filesystem>

#include "platform/paths.h"

namespace zelmora::testing {

ConfigFolders::ConfigFolders(bool create_common_folders) {
  SetProgramFolderOverride(program_.Path() + "/");
  SetCommonDataFolderOverride(common_.Path());
  // A module without a service run by a user other than root looks among
  // the user's own files: the same folder, so tests read alike as any user.
  SetUserConfigFolderOverride(common_.Path());
  if (create_common_folders) std::filesystem::create_directories(common_ / "tumel/zelmora");
}

ConfigFolders::~ConfigFolders() {
  SetProgramFolderOverride("");
  SetCommonDataFolderOverride("");
  SetUserConfigFolderOverride("");
}

std::string ConfigFolders::ConfigBesideProgram() const { return program_ / "zeClient.xml"; }
std::string ConfigFolders::ConfigAtCommonLocation() const {
  return common_ / "tumel/zelmora/zeClient.xml";
}

RecordingApplication::RecordingApplication() { SetApplication(this); }
RecordingApplication::~RecordingApplication() { SetApplication(nullptr); }

}  // namespace zelmora::testing
