#include "tools/sync-server/folder_scan.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp1250.h"
#include "platform/dir_listing.h"
#include "platform/exception.h"
#include "platform/root_folder.h"
#include "platform/temp_file.h"

namespace zelmora {

namespace {

using FolderIdentity = std::pair<dev_t, ino_t>;

class Scan {
 public:
  Scan(const RootFolder& root, CompactTree& tree, const TScanNotice& notice, TFileTimeZone zone)
      : root_(root), tree_(tree), notice_(notice), zone_(zone) {
    FolderIdentity top;
    if (root.Identity(top.first, top.second)) open_folders_.push_back(top);
  }

  // The whole listing is taken and only the sub-folders' identities kept
  // before any of them is entered: a deep tree holds one descriptor and the
  // small lists of its ancestors, not their listings.
  void Folder(const std::string& relative, CompactFolder& folder) {
    struct Sub {
      size_t index;
      std::string name;  // on disk
      FolderIdentity id;
    };
    std::vector<Sub> subs;
    {
      std::vector<DirListingEntry> entries;
      if (!ListDirectory(root_, relative, entries)) return;
      for (const DirListingEntry& entry : entries) {
        std::optional<std::string> name = Admit(relative, entry);
        if (!name) continue;
        if (entry.IsDirectory) {
          subs.push_back({folder.folders.size(), entry.Name, {entry.Device, entry.Inode}});
          Add(folder.folders.emplace_back(), *name, entry.Modified);
        } else {
          Add(folder.files.emplace_back(), *name, entry.Modified);
        }
      }
    }
    folder.folders.shrink_to_fit();
    folder.files.shrink_to_fit();
    for (Sub& sub : subs) {
      if (IsOpen(sub.id)) continue;  // a link loop: listed, not entered again
      open_folders_.push_back(sub.id);
      Folder(relative.empty() ? sub.name : relative + "/" + sub.name, folder.folders[sub.index]);
      open_folders_.pop_back();
    }
  }

 private:
  // The entry's Windows-1250 name, or nothing for an entry the snapshot
  // leaves out (see TLoader::LoadFromFolder for why each is).
  std::optional<std::string> Admit(const std::string& folder, const DirListingEntry& entry) {
    std::string relative = folder.empty() ? entry.Name : folder + "/" + entry.Name;
    if (entry.LeavesRoot) {
      if (reported_links_.insert({entry.Device, entry.Inode}).second && notice_)
        notice_(Format("Poveznica '%s' vodi izvan mape projekta; izostavljena je iz popisa",
                       {DiskPath(relative)}));
      return std::nullopt;
    }
    std::optional<std::string> name = Utf8ToCp1250(entry.Name);
    if (!name) {
      if (notice_)
        notice_(Format(
            "Naziv '%s' nije moguće zapisati u kodnoj stranici sustava; izostavljen je iz popisa",
            {DiskPath(relative)}));
      return std::nullopt;
    }
    if (!entry.IsDirectory && IsTemporaryFileName(entry.Name)) {
      std::string base;
      UniqueFd parent = root_.OpenParent(relative, base);
      if (parent.Get() >= 0 && IsLeftTemporaryFile(parent.Get(), base)) return std::nullopt;
    }
    return name;
  }

  template <typename Entry>
  void Add(Entry& entry, const std::string& name, time_t modified) {
    tree_.Name(entry, name);
    if (!has_last_modified_ || modified != last_modified_) {
      last_time_ = TLoader::EntryTime(modified, zone_);
      last_modified_ = modified;
      has_last_modified_ = true;
    }
    entry.time = last_time_;
  }

  bool IsOpen(const FolderIdentity& id) const {
    for (const FolderIdentity& open : open_folders_)
      if (open == id) return true;
    return false;
  }

  std::string DiskPath(const std::string& relative) const {
    std::string path = root_.Path();
    if (path.empty() || path.back() != '/') path += '/';
    return Utf8ToCp1250Lossy(path + relative);
  }

  const RootFolder& root_;
  CompactTree& tree_;
  const TScanNotice& notice_;
  TFileTimeZone zone_;
  std::vector<FolderIdentity> open_folders_;
  std::set<FolderIdentity> reported_links_;
  // Files written together share their time.
  time_t last_modified_ = 0;
  TDateTime last_time_ = 0;
  bool has_last_modified_ = false;
};

}  // namespace

void ScanProject(std::string_view path, CompactTree& tree, const TScanNotice& notice,
                 TFileTimeZone zone) {
  RootFolder root(Cp1250ToUtf8(path));
  if (!root.Ok()) return;
  Scan scan(root, tree, notice, zone);
  scan.Folder({}, tree.Root());
}

}  // namespace zelmora
