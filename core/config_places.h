// Where the configuration file is read from and saved to, and where the
// web administration's access files (webusers, webhosts) lie, for the
// program that asks. Thread-safe; evaluated anew by every load and save.
//
// - A zeClient.xml beside the program file (any entry: a link there is
//   taken, and then refused by the load) is read and saved there.
// - Otherwise the daemon, and the desktop program run by root, read and
//   save the common file, /etc/tumel/zelmora/zeClient.xml.
// - The desktop program run by any other user reads the user's own file,
//   $XDG_CONFIG_HOME/tumel/zelmora/zeClient.xml, when there is one, else the
//   common file (never written by it), and saves to its own, whose folder
//   the save makes; its access files are its own too, and the default
//   project lies in the user's home.
#pragma once

#include <string>

namespace zelmora {

struct TzeConfigPlaces {
  std::string ReadFile;     // UTF-8; it may be missing
  std::string SaveFile;     // UTF-8
  bool MakeFolder = false;  // a save makes the save file's missing folders
  bool DesktopUser = false;
  // The folder of webusers and webhosts: the save file's.
  std::string AccessFolder() const;
};

// `desktop_user`: the desktop program run by a user other than root.
TzeConfigPlaces FindConfigPlaces(bool desktop_user);
// One file named by the caller (a check of a given file): read and saved
// there.
TzeConfigPlaces NamedConfigPlaces(const std::string& file);

// The default project's folder (UTF-8): /opt/tumel, or "tumel" in the
// desktop user's home.
std::string DefaultProjectFolder(const TzeConfigPlaces& places);

}  // namespace zelmora
