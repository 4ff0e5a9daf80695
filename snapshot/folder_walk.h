// The scan of a project folder that every snapshot is made from: it lists
// the folder below the root's descriptor (platform/root_folder.h) and hands
// each entry that belongs in a snapshot to a visitor, which builds a file
// tree (snapshot/loader.h) or writes the snapshot text as it goes
// (snapshot/snapshot_writer.h). It holds only the listings of the folders
// from the root down to the current one. Any thread; one walk, one thread.
#pragma once

#include <functional>
#include <string>

#include "platform/date_time.h"
#include "platform/dir_listing.h"
#include "platform/file_time_zone.h"

namespace zelmora {

class RootFolder;

// Receives the message for a disk name that the snapshot leaves out.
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
// the snapshot's (TLoader::EntryTime).
class TFolderVisitor {
 public:
  virtual ~TFolderVisitor() = default;
  virtual void EnterFolder(const std::string& name, TDateTime time) = 0;
  virtual void LeaveFolder() = 0;
  virtual void File(const std::string& name, TDateTime time) = 0;
};

struct TFolderWalk {
  const TScanNotice& Notice;
  TStaleTemporaries Temporaries = TStaleTemporaries::Keep;
  TFileTimeZone Zone;
};

// Walks everything below the root. A link whose target lies outside it is
// left out (a link to a folder with all its contents) and reported once; a
// folder already being walked further up (a link loop) is visited without
// contents; names without a Windows-1250 form are left out and reported; a
// folder that cannot be listed has no entries. Nothing for a root that is
// not open.
void WalkFolder(const RootFolder& root, TFolderVisitor& visitor, const TFolderWalk& walk);

}  // namespace zelmora
