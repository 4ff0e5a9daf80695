#include "snapshot/folder_walk.h"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_ops.h"
#include "platform/root_folder.h"
#include "platform/temp_file.h"
#include "snapshot/loader.h"

namespace zelmora {

namespace {

using FolderIdentity = std::pair<dev_t, ino_t>;

std::string JoinDiskPath(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + name.size() + 1);
  path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string JoinRelative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// One walk of a root folder: the folders being walked from the top down to
// the current one, so that a link back to any of them is not followed a
// second time, and the links leading outside the root that were reported.
struct Walk {
  const RootFolder& root;
  TFolderVisitor& visitor;
  const TFolderWalk& options;
  std::vector<FolderIdentity> open_folders;
  std::set<FolderIdentity> reported_links;

  bool IsOpen(const FolderIdentity& id) const {
    for (const FolderIdentity& open : open_folders)
      if (open == id) return true;
    return false;
  }
  // An entry's path on disk, for messages.
  std::string DiskPath(const std::string& relative) const {
    return JoinDiskPath(root.Path(), relative);
  }
  void Notice(const std::string& message) const {
    if (options.Notice) options.Notice(message);
  }
};

// The entry's Windows-1250 name when it belongs in the snapshot; nullopt
// (reported where it should be) when it is left out. `folder` is the
// entry's folder relative to the root ("" for the root).
std::optional<std::string> Accept(const std::string& folder, const TSearchEntry& entry,
                                  Walk& walk) {
  if (entry.Name == "." || entry.Name == "..") return std::nullopt;
  if (entry.LeavesRoot) {
    // Its time would tell the server about something outside the project, a
    // folder's files would become the project's, to be replaced or deleted
    // on the server's word, and a replaced file would be written through.
    // Reported once, however many ways lead to the link.
    if (walk.reported_links.insert({entry.Device, entry.Inode}).second)
      walk.Notice(Format("Poveznica '%s' vodi izvan mape projekta; izostavljena je iz popisa",
                         {Utf8ToCp1250Lossy(walk.DiskPath(JoinRelative(folder, entry.Name)))}));
    return std::nullopt;
  }
  std::optional<std::string> name = Utf8ToCp1250(entry.Name);
  if (!name) {
    // The server could neither store nor name it; leaving it out keeps the
    // rest of the project in step, and the file itself is never touched.
    walk.Notice(Format(
        "Naziv '%s' nije moguće zapisati u kodnoj stranici sustava; izostavljen je iz popisa",
        {Utf8ToCp1250Lossy(walk.DiskPath(JoinRelative(folder, entry.Name)))}));
    return std::nullopt;
  }
  if (!entry.IsDirectory && IsTemporaryFileName(entry.Name)) {
    // Left by a write that a crash or power cut interrupted: never the
    // server's business, and of no use once the write is gone. Only our
    // tagged files count; any other file of that name is the user's (or the
    // server's) and is listed like every other.
    const std::string relative = JoinRelative(folder, entry.Name);
    std::string base;
    UniqueFd parent = walk.root.OpenParent(relative, base);
    if (parent.Get() >= 0 && IsLeftTemporaryFile(parent.Get(), base)) {
      if (walk.options.Temporaries == TStaleTemporaries::Remove &&
          RemoveFileAt(parent.Get(), base) == 0)
        walk.Notice(Format("Uklonjena zaostala privremena datoteka '%s'",
                           {Utf8ToCp1250Lossy(walk.DiskPath(relative))}));
      return std::nullopt;
    }
  }
  return name;
}

void WalkDiskFolder(const std::string& relative, Walk& walk);

void WalkSubFolder(const std::string& folder, const TSearchEntry& entry, const std::string& name,
                   Walk& walk) {
  walk.visitor.EnterFolder(name, TLoader::EntryTime(entry.Modified, walk.options.Zone));
  FolderIdentity id{entry.Device, entry.Inode};
  if (!walk.IsOpen(id)) {  // a link loop is visited, not entered again
    walk.open_folders.push_back(id);
    WalkDiskFolder(JoinRelative(folder, entry.Name), walk);
    walk.open_folders.pop_back();
  }
  walk.visitor.LeaveFolder();
}

void WalkDiskFolder(const std::string& relative, Walk& walk) {
  // The whole listing is read and the folder closed before any sub-folder is
  // entered, so a deep tree holds one descriptor at a time. Every folder is
  // opened below the root, so one swapped for a link meanwhile cannot lead
  // the walk outside.
  std::vector<DirListingEntry> entries;
  if (!ListDirectory(walk.root, relative, entries)) return;
  // The files wait for the sub-folders, as indexes into the listing, whose
  // names are by then their Windows-1250 ones. Every entry is looked at in
  // listing order, so the notices come in the order of the listing.
  std::vector<uint32_t> files;
  for (size_t i = 0; i < entries.size(); ++i) {
    DirListingEntry& entry = entries[i];
    std::optional<std::string> name = Accept(relative, entry, walk);
    if (!name) continue;
    if (entry.IsDirectory) {
      WalkSubFolder(relative, entry, *name, walk);
    } else {
      entry.Name = std::move(*name);
      files.push_back(static_cast<uint32_t>(i));
    }
  }
  for (uint32_t i : files)
    walk.visitor.File(entries[i].Name, TLoader::EntryTime(entries[i].Modified, walk.options.Zone));
}

Walk StartWalk(const RootFolder& root, TFolderVisitor& visitor, const TFolderWalk& options) {
  Walk walk{root, visitor, options, {}, {}};
  FolderIdentity top;
  if (root.Identity(top.first, top.second)) walk.open_folders.push_back(top);
  return walk;
}

}  // namespace

void WalkFolder(const RootFolder& root, TFolderVisitor& visitor, const TFolderWalk& options) {
  if (!root.Ok()) return;
  Walk walk = StartWalk(root, visitor, options);
  WalkDiskFolder({}, walk);
}

}  // namespace zelmora
