// The scan of a project folder that every snapshot is made from: it lists
// the folder below the root's descriptor (platform/root_folder.h) and hands
// each entry that belongs in a snapshot to a visitor, which builds a file
// tree (snapshot/loader.h) or writes the snapshot text as it goes
// (snapshot/snapshot_writer.h). It holds the listings of the folders from
// the root down to the current one and the identity of every folder it has
// listed. Any thread; one walk, one thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/dir_listing.h"
#include "platform/file_time_zone.h"

namespace zelmora {

class RootFolder;

// Receives the walk's notices: the summary of what the snapshot leaves out,
// and each stale temporary file removed.
using TScanNotice = std::function<void(const std::string& message)>;

// One entry of a folder listing, as the walk takes it (name on disk in
// UTF-8, folder or not, st_mtime, and the identity for the loop check).
using TSearchEntry = DirListingEntry;

// Temporary files that an interrupted write left behind (tagged as such, see
// platform/temp_file.h) are never part of a snapshot; a client's scan also
// removes them, each reported to the notice. An untagged file with such a
// name is an ordinary file.
enum class TStaleTemporaries { Keep, Remove };

// What a walk finds, in the snapshot's order: in every folder first each
// sub-folder (EnterFolder, everything below it, LeaveFolder) in listing
// order, then its files in listing order. Names are Windows-1250; times are
// the snapshot's (snapshot/entry_time.h).
class TFolderVisitor {
 public:
  virtual ~TFolderVisitor() = default;
  virtual void EnterFolder(const std::string& name, TDateTime time) = 0;
  virtual void LeaveFolder() = 0;
  virtual void File(const std::string& name, TDateTime time) = 0;
};

// True for a Windows-1250 name that a snapshot and a task list can carry:
// not empty, no blank at either end (element texts are trimmed, so "x "
// would reach the server as "x") and no control byte (a line break ends the
// protocol line that names it; DEL and the bytes that stand for C1 controls,
// Cp1250IsControl, are refused in a task's path, so such a name could never
// be mirrored).
bool IsCarriedName(std::string_view name);

struct TFolderWalk {
  const TScanNotice& Notice;
  TStaleTemporaries Temporaries = TStaleTemporaries::Keep;
  TFileTimeZone Zone;
};

// Walks everything below the root. Each folder (device and inode) is
// entered at most once, so a snapshot is bounded by the real tree however
// many links lead into it. Left out of the snapshot, and counted in one
// notice at the end of the walk (the count and the first three paths, each
// with its reason): a link whose target lies outside the root (a link to a
// folder with all its contents); a link to a folder that is listed by its
// own path, before or after the link in the walk's order, or that a link
// met earlier entered already (a link is the way into a folder only when
// its own path is left out); a name without a Windows-1250 form (invalid
// UTF-8 included); a name the protocol cannot carry (IsCarriedName). A
// folder that cannot be listed has no entries. Nothing for a root that is
// not open. A tree with links to folders inside it is listed twice: once
// for the real folders alone, then for the snapshot.
void WalkFolder(const RootFolder& root, TFolderVisitor& visitor, const TFolderWalk& walk);

}  // namespace zelmora
