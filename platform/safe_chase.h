// Reaching a folder by its path without being led by other users: the path
// is walked from "/" (or, for a relative path, from the working folder) one
// component at a time, each opened without following a link below the one
// before, and links met on the way are read and their targets walked the
// same way. Two steps are refused:
// - from a folder owned by one user to a folder or link owned by another
//   (alice's folder never leads into bob's, whatever alice puts in it);
// - through a link in a folder that others may write (owned by another
//   user, or writable by its group or by everyone), for whoever may write
//   the folder may swap the link.
// Folders and links of root's are trusted, so a link an admin made stays
// usable, and a folder owned by a user (her own project folder) may be the
// end of the walk. So are those of the user the program runs as (the tray
// program's own user), who cannot be led by herself: "another user" and
// "others" above mean users other than these two. Every test is made on the
// opened object itself, so a swap between the steps cannot slip past. At
// most kMaxChaseLinks links are followed (ELOOP beyond). Paths are UTF-8.
// Thread-safe; no shared state.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace zelmora {

constexpr int kMaxChaseLinks = 40;

// Why a walk was refused (ChaseFolder returned ENOLINK).
struct ChaseRefusal {
  enum class Kind {
    None,
    OtherUser,      // `component` belongs to another user than the folder before it
    WritableFolder  // `component` is a link in a folder others than root may write
  };
  Kind Why = Kind::None;
  // The component as walked: the path by which it was reached, links
  // replaced by what they lead to ("/home/alice/proj").
  std::string Component;
  uid_t FolderOwner = 0;     // the owner of the folder the step left
  uid_t ComponentOwner = 0;  // the owner of the component refused
};

// Walks `path` to a folder and puts an O_PATH descriptor of it in `folder`.
// With `make_missing`, a component that does not exist is made as a folder
// (`make_mode` less the umask) in the folder reached so far and then walked
// like any other. Returns 0, ENOLINK for a refused step (`refusal` says
// which) or the errno value of the failed step (ENOENT, ENOTDIR, ELOOP,
// EACCES...); `folder` holds nothing on failure.
int ChaseFolder(const std::string& path, bool make_missing, UniqueFd& folder, ChaseRefusal& refusal,
                mode_t make_mode = 0777);

}  // namespace zelmora
