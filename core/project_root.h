// Which folders may be a project's root. A project root is mirrored from the
// server: the run deletes there whatever the server does not have, and the
// settings action opens a new root to every local user. So the system's own
// folders, the folders that hold many users' or programs' data, and users'
// home folders are refused. Used by the settings action and, for the paths
// of the configuration file, by every run before it connects. Thread-safe.
#pragma once

#include <string>

namespace zelmora {

// Raises Exception "Nedozvoljena putanja '%s'" (with `path` as given) when
// `path` (Windows-1250) is not absolute, is "/", is or lies inside /bin /boot
// /dev /etc /lib /lib32 /lib64 /libx32 /proc /run /sbin /sys /usr, or is
// exactly /var /home /opt /srv /mnt /media /tmp /root or an account's home
// folder. Each test is made on the path as written (with "." and ".." taken)
// and on the folder it leads to through links (ResolvePath).
void CheckProjectRoot(const std::string& path);
// The same test for a path in UTF-8 (as on disk): true when it may be a root.
bool MayBeProjectRoot(const std::string& disk_path);

// True when both paths (Windows-1250) lead to the same folder by ResolvePath.
bool SameProjectRoot(const std::string& a, const std::string& b);

}  // namespace zelmora
