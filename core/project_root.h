// Which folders may be a project's root. A project root is mirrored from the
// server: the run deletes there whatever the server does not have, and the
// settings action opens a new root to every local user. So the system's own
// folders, the folders that hold many users' or programs' data, and users'
// home folders are refused. Used by the settings action and, for the paths
// of the configuration file, by every run before it connects. Thread-safe.
#pragma once

#include <string>

#include "platform/exception.h"

namespace zelmora {

class RootFolder;

// Raises Exception "Nedozvoljena putanja '%s'" (with `path` as given) when
// `path` (Windows-1250) is not absolute, is "/", is or lies inside /bin /boot
// /dev /etc /lib /lib32 /lib64 /libx32 /proc /run /sbin /sys /usr /root
// /var/lib /var/spool /var/log /var/cache /var/mail /var/backups, is exactly
// /var /home /opt /srv /mnt /media /tmp or an account's home folder, or has
// a component that begins with a dot (".ssh", ".config"). Each test is made
// on the path as written (with "." and ".." taken) and on the folder it
// leads to through links (ResolvePath).
void CheckProjectRoot(const std::string& path);
// The same test for a path in UTF-8 (as on disk): true when it may be a root.
bool MayBeProjectRoot(const std::string& disk_path);

// Raised for a project whose root the walk from "/" refused (see
// platform/safe_chase.h): the message is the one of CheckProjectRoot,
// Detail() names the component and why it was refused. Nothing of the
// project has been sent when it is raised, so the run goes on with the next
// project.
class RefusedRoot : public Exception {
 public:
  RefusedRoot(const std::string& path, std::string detail);
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

// Raises RefusedRoot when the walk to `root`, opened for the configured
// `path` (Windows-1250), was refused.
void CheckRootReached(const std::string& path, const RootFolder& root);

}  // namespace zelmora
