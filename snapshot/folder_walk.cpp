#include "snapshot/folder_walk.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/file_ops.h"
#include "platform/root_folder.h"
#include "platform/temp_file.h"
#include "snapshot/entry_time.h"

namespace zelmora {

namespace {

struct FolderIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderIdentity&) const = default;
};

struct FolderIdentityHash {
  size_t operator()(const FolderIdentity& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.inode) * 0x9E3779B97F4A7C15ULL ^
                                 static_cast<uint64_t>(id.device));
  }
};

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

// Why an entry is left out, as the summary names it.
constexpr const char* kLeavesRoot = "poveznica vodi izvan mape projekta";
constexpr const char* kNoCodePage = "naziv nije moguće zapisati u kodnoj stranici sustava"_cp1250;
constexpr const char* kNotCarried =
    "naziv počinje ili završava razmakom ili sadrži kontrolni znak"_cp1250;
constexpr const char* kListedAlready = "mapa je već u popisu"_cp1250;

// What a walk leaves out: how many entries, and the first few with their
// reasons, for the one notice that ends the walk. Thousands of odd names
// then cost one entry per run, not one each.
class LeftOut {
 public:
  static constexpr size_t kExamples = 3;

  void Add(const std::string& disk_path, const char* reason) {
    ++count_;
    if (examples_.size() < kExamples) {
      // A control byte of the name would break the entry's line.
      std::string path = Utf8ToCp1250Lossy(disk_path);
      for (char& c : path)
        if (Cp1250IsControl(static_cast<unsigned char>(c))) c = '?';
      examples_.push_back(Format("'%s' (%s)", {path, reason}));
    }
  }

  // The summary; empty when nothing was left out.
  std::string Message(const std::string& root) const {
    if (count_ == 0) return {};
    std::string examples;
    for (const std::string& example : examples_) {
      if (!examples.empty()) examples += ", ";
      examples += example;
    }
    return Format("Iz popisa mape '%s' izostavljeno je stavki: %d, npr. %s",
                  {Utf8ToCp1250Lossy(root), static_cast<long long>(count_), examples});
  }

 private:
  uint64_t count_ = 0;
  std::vector<std::string> examples_;
};

using FolderSet = std::unordered_set<FolderIdentity, FolderIdentityHash>;

// True for a folder name the walk lists (see Accept): one the protocol can
// carry, with a Windows-1250 form.
bool IsListedFolderName(const std::string& name) {
  // Tested in Windows-1250, as Accept tests it: UTF-8 holds bytes that are
  // controls there (the 0x90 of "Đ").
  const std::optional<std::string> text = Utf8ToCp1250(name);
  return text && IsCarriedName(*text);
}

// Every folder that the walk reaches by its own path: the real folders
// (not links) below `relative` with names the walk lists, each once.
void CollectOwnPathFolders(const RootFolder& root, const std::string& relative, FolderSet& out) {
  std::vector<DirListingEntry> folders;
  if (!ListRealSubfolders(root, relative, folders)) return;
  for (const DirListingEntry& entry : folders) {
    if (!IsListedFolderName(entry.Name)) continue;
    if (!out.insert({entry.Device, entry.Inode}).second) continue;
    CollectOwnPathFolders(root, JoinRelative(relative, entry.Name), out);
  }
}

// One walk of a root folder: every folder listed so far (so that each is
// entered once, whichever way leads to it), what was left out, and the time
// of the last entry (files written together share their second).
struct Walk {
  const RootFolder& root;
  TFolderVisitor& visitor;
  const TFolderWalk& options;
  FolderSet folders;
  // The folders reached by their own paths, gathered by a walk of the real
  // folders alone at the first link to a folder not entered yet; a tree
  // without such links is listed once.
  std::optional<FolderSet> own_path_folders;
  LeftOut left_out;
  time_t last_modified = 0;
  TDateTime last_time = 0;
  bool has_last = false;

  // An entry's path on disk, for messages.
  std::string DiskPath(const std::string& relative) const {
    return JoinDiskPath(root.Path(), relative);
  }
  void Notice(const std::string& message) const {
    if (options.Notice) options.Notice(message);
  }
  void LeaveOut(const std::string& folder, const TSearchEntry& entry, const char* reason) {
    left_out.Add(DiskPath(JoinRelative(folder, entry.Name)), reason);
  }
  // True when the folder a link leads to is listed by its own path too,
  // wherever that lies in the walk's order: the link is then left out.
  bool HasOwnPath(const TSearchEntry& link) {
    if (!own_path_folders) {
      own_path_folders.emplace();
      dev_t device;
      ino_t inode;
      if (root.Identity(device, inode)) own_path_folders->insert({device, inode});
      CollectOwnPathFolders(root, {}, *own_path_folders);
    }
    return own_path_folders->contains({link.Device, link.Inode});
  }
  TDateTime Time(time_t modified) {
    if (!has_last || modified != last_modified) {
      last_time = EntryTime(modified, options.Zone);
      last_modified = modified;
      has_last = true;
    }
    return last_time;
  }
};

// The entry's Windows-1250 name when it belongs in the snapshot; nullopt
// (counted where it should be) when it is left out. `folder` is the
// entry's folder relative to the root ("" for the root).
std::optional<std::string> Accept(const std::string& folder, const TSearchEntry& entry,
                                  Walk& walk) {
  if (entry.Name == "." || entry.Name == "..") return std::nullopt;
  if (entry.LeavesRoot) {
    // Its time would tell the server about something outside the project, a
    // folder's files would become the project's, to be replaced or deleted
    // on the server's word, and a replaced file would be written through.
    walk.LeaveOut(folder, entry, kLeavesRoot);
    return std::nullopt;
  }
  std::optional<std::string> name = Utf8ToCp1250(entry.Name);
  if (!name) {
    // The server could neither store nor name it; leaving it out keeps the
    // rest of the project in step, and the file itself is never touched.
    walk.LeaveOut(folder, entry, kNoCodePage);
    return std::nullopt;
  }
  if (!IsCarriedName(*name)) {
    // The server would get another name than the one on disk ("x " as "x")
    // or a broken request line, and its tasks would name something else.
    walk.LeaveOut(folder, entry, kNotCarried);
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

void WalkDiskFolder(const std::string& relative, Walk& walk) {
  // The whole listing is read and the folder closed before any sub-folder is
  // entered, so a deep tree holds one descriptor at a time. Every folder is
  // opened below the root, so one swapped for a link meanwhile cannot lead
  // the walk outside.
  std::vector<DirListingEntry> entries;
  if (!ListDirectory(walk.root, relative, entries)) return;
  // The entries kept: the files as indexes into the listing, whose names
  // are by then their Windows-1250 ones, the sub-folders with their
  // Windows-1250 names beside their disk names. Every entry is looked at in
  // listing order. A folder reached both through a link and by its own path
  // is listed by its own path, whichever comes first in the walk: a link is
  // entered only into a folder that has no own path in the snapshot (below
  // a name the snapshot leaves out), and only once.
  std::vector<std::pair<uint32_t, std::string>> folders;
  std::vector<uint32_t> files;
  for (size_t i = 0; i < entries.size(); ++i) {
    DirListingEntry& entry = entries[i];
    std::optional<std::string> name = Accept(relative, entry, walk);
    if (!name) continue;
    if (entry.IsDirectory && !entry.IsLink &&
        !walk.folders.insert({entry.Device, entry.Inode}).second) {
      // Reached already through a link met earlier (or a mount of a folder
      // above it): its contents are in the snapshot once already.
      walk.LeaveOut(relative, entry, kListedAlready);
      continue;
    }
    if (entry.IsDirectory) {
      folders.emplace_back(static_cast<uint32_t>(i), std::move(*name));
    } else {
      entry.Name = std::move(*name);
      files.push_back(static_cast<uint32_t>(i));
    }
  }
  for (const auto& [i, name] : folders) {
    const DirListingEntry& entry = entries[i];
    if (entry.IsLink) {
      const FolderIdentity target{entry.Device, entry.Inode};
      if (walk.folders.contains(target) || walk.HasOwnPath(entry)) {
        walk.LeaveOut(relative, entry, kListedAlready);
        continue;
      }
      walk.folders.insert(target);
    }
    walk.visitor.EnterFolder(name, walk.Time(entry.Modified));
    WalkDiskFolder(JoinRelative(relative, entry.Name), walk);
    walk.visitor.LeaveFolder();
  }
  for (uint32_t i : files) walk.visitor.File(entries[i].Name, walk.Time(entries[i].Modified));
}

}  // namespace

bool IsCarriedName(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name)
    if (Cp1250IsControl(static_cast<unsigned char>(c))) return false;
  return true;
}

void WalkFolder(const RootFolder& root, TFolderVisitor& visitor, const TFolderWalk& options) {
  if (!root.Ok()) return;
  Walk walk{root, visitor, options, {}, {}, {}};
  dev_t device;
  ino_t inode;
  if (root.Identity(device, inode)) walk.folders.insert({device, inode});
  WalkDiskFolder({}, walk);
  std::string summary = walk.left_out.Message(root.Path());
  if (!summary.empty()) walk.Notice(summary);
}

}  // namespace zelmora
