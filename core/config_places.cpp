/*
 * Works out the configuration file's read and save paths from the program's folder, the kind of
 * user and the files that exist, and derives the access and default project folders from the
 * result.
 */
#include "core/config_places.h"

#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelmora {

namespace {
constexpr const char* kConfigFileName = "zeClient.xml";
constexpr const char* kConfigSubfolder = "/tumel/zelmora/";
}  // namespace

std::string TzeConfigPlaces::AccessFolder() const { return FolderOf(SaveFile); }

TzeConfigPlaces FindConfigPlaces(bool desktop_user) {
  TzeConfigPlaces places;
  places.DesktopUser = desktop_user;
  const std::string beside_program = ProgramFolder() + kConfigFileName;
  if (EntryExists(beside_program)) {
    places.ReadFile = places.SaveFile = beside_program;
    return places;
  }
  const std::string common = CommonDataFolder() + kConfigSubfolder + kConfigFileName;
  if (!desktop_user) {
    places.ReadFile = places.SaveFile = common;
    return places;
  }
  places.SaveFile = UserConfigFolder() + kConfigSubfolder + kConfigFileName;
  // The common file is read only while the user has none and it exists; with neither, both paths
  // name the user's missing file.
  places.ReadFile = EntryExists(places.SaveFile) || !EntryExists(common) ? places.SaveFile : common;
  places.MakeFolder = true;
  return places;
}

TzeConfigPlaces NamedConfigPlaces(const std::string& file) {
  TzeConfigPlaces places;
  places.ReadFile = places.SaveFile = file;
  return places;
}

std::string DefaultProjectFolder(const TzeConfigPlaces& places) {
  if (places.DesktopUser) {
    const std::string home = UserHomeFolder();
    // An empty home or "/" gives no usable user folder, so the shared default applies.
    if (!home.empty() && home != "/") return home + "/tumel";
  }
  return "/opt/tumel";
}

}  // namespace zelmora
