#include "tools/sync-server/folder_scan.h"

#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "platform/root_folder.h"
#include "snapshot/folder_walk.h"

namespace zelmora {

namespace {

// Builds the compact tree from the client's own walk, so that both sides
// keep one set of entry rules (links, names, folders entered once).
class CompactTreeBuilder : public TFolderVisitor {
 public:
  explicit CompactTreeBuilder(CompactTree& tree) : tree_(tree) { path_.push_back(&tree.Root()); }

  void EnterFolder(const std::string& name, TDateTime time) override {
    // Only the current folder's own lists grow while it is current, so the
    // pointers to the folders above it stay valid.
    CompactFolder& folder = path_.back()->folders.emplace_back();
    tree_.Name(folder, name);
    folder.time = time;
    path_.push_back(&folder);
  }
  void LeaveFolder() override {
    Complete(*path_.back());
    path_.pop_back();
  }
  void File(const std::string& name, TDateTime time) override {
    CompactFile& file = path_.back()->files.emplace_back();
    tree_.Name(file, name);
    file.time = time;
  }
  void Finish() { Complete(tree_.Root()); }

 private:
  static void Complete(CompactFolder& folder) {
    folder.folders.shrink_to_fit();
    folder.files.shrink_to_fit();
  }

  CompactTree& tree_;
  std::vector<CompactFolder*> path_;  // the root down to the current folder
};

}  // namespace

void ScanProject(std::string_view path, CompactTree& tree, const TScanNotice& notice,
                 TFileTimeZone zone) {
  RootFolder root(Cp1250ToUtf8(path));
  if (!root.Ok()) return;
  CompactTreeBuilder builder(tree);
  WalkFolder(root, builder, {notice, TStaleTemporaries::Keep, zone});
  builder.Finish();
}

}  // namespace zelmora
