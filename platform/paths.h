// Where the program and its common data live, what a descriptor is open on,
// and the system's error texts. Paths are UTF-8 (the disk's encoding).
// Thread-safe. Existence tests are in platform/file_system.h.
#pragma once

#include <string>

namespace zelmora {

// The folder of the running program file (directory of /proc/self/exe), with
// a trailing '/'.
std::string ProgramFolder();
// The common application data folder: "/etc" (no trailing '/').
std::string CommonDataFolder();
// The folder of the user's own configuration files: $XDG_CONFIG_HOME when it
// is an absolute path, else ~/.config (no trailing '/').
std::string UserConfigFolder();
// The user's home folder: $HOME when it is an absolute path, else the
// account's home (no trailing '/'; empty when neither is known).
std::string UserHomeFolder();
// The program's state folder, for what must outlive a restart but is no
// setting: the daemon's is systemd's $STATE_DIRECTORY (its first entry, the
// unit's StateDirectory=) when that is an absolute path, else
// /var/lib/zelmora; a desktop user's is $XDG_STATE_HOME/zelmora when that
// is an absolute path, else ~/.local/state/zelmora (no trailing '/').
std::string SystemStateFolder();
std::string UserStateFolder();
// True when the program runs with the rights of root (effective user 0).
bool RunsAsRoot();
// Redirect the three folders (tests, and the sample run in a scratch folder);
// an empty text restores the real one. Set before other threads start.
void SetProgramFolderOverride(std::string folder);
void SetCommonDataFolderOverride(std::string folder);
void SetUserConfigFolderOverride(std::string folder);

// True when `fd` is open on a folder.
bool DescriptorIsFolder(int fd);
// Where the object open at `fd` is now (its /proc/self/fd entry); empty text
// when that cannot be read.
std::string PathOfDescriptor(int fd);

// errno's text for an error number, as strerror_r gives it.
std::string SystemErrorText(int error_number);

}  // namespace zelmora
