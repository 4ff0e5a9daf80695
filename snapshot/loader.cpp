#include "snapshot/loader.h"

#include <cassert>
#include <string>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/root_folder.h"
#include "snapshot/file_tree.h"
#include "snapshot/snapshot_writer.h"
#include "xml/xml_node.h"

namespace zelmora {

namespace {

// Builds the file tree from a walk: each entry is attached below the folder
// entered last and named right after, as a scan always does.
class TreeBuilder : public TFolderVisitor {
 public:
  explicit TreeBuilder(TDirectory* directory) : current_(directory) {}
  void EnterFolder(const std::string& name, TDateTime time) override {
    auto* sub = new TDirectory(current_);
    sub->SetName(name);
    sub->SetDateModified(time);
    current_ = sub;
  }
  void LeaveFolder() override { current_ = current_->Parent(); }
  void File(const std::string& name, TDateTime time) override {
    auto* file = new TFile(current_);
    file->SetName(name);
    file->SetDateModified(time);
  }

 private:
  TDirectory* current_;
};

}  // namespace

void TLoader::LoadFromFolder(std::string_view path, TDirectory* root, const TScanNotice& notice,
                             TStaleTemporaries temporaries, TFileTimeZone zone) {
  RootFolder folder(Cp1250ToUtf8(path));
  LoadFromFolder(folder, root, notice, temporaries, zone);
}

void TLoader::LoadFromFolder(const RootFolder& folder, TDirectory* root, const TScanNotice& notice,
                             TStaleTemporaries temporaries, TFileTimeZone zone) {
  assert(root && "LoadFromFolder needs a root");
  if (!root) throw Exception("Greška programa: LoadFromFolder treba korijensku mapu"_cp1250);
  root->Clear();
  TreeBuilder builder(root);
  WalkFolder(folder, builder, {notice, temporaries, zone});
}

std::string TLoader::TreeToXML(TDirectory* root) {
  // The text is what ToXML gives for the node tree of AddDirectoryNodes under
  // an "xml" node (a test holds the two together), written straight from the
  // file tree: three nodes and their strings for each of a hundred thousand
  // entries cost more than the scan itself.
  std::string out;
  TSnapshotWriter writer([&out](std::string_view piece) { out.append(piece); });
  TSnapshotWriter::WriteTree(*root, writer);
  writer.Finish();
  return out;
}

void TLoader::AddDirectoryNodes(TzeXMLNode* node, TDirectory* directory) {
  auto add_entry = [node](const char* kind, const TBaseFile& entry) {
    auto* element = new TzeXMLNode(node);
    element->SetName(kind);
    auto* name = new TzeXMLNode(element);
    name->SetName("name");
    name->SetText(entry.Name());
    auto* time = new TzeXMLNode(element);
    time->SetName("datemodified");
    time->SetText(DateTimeToText(entry.DateModified()));
    return element;
  };
  for (int32_t i = 0; i < directory->DirectoryCount(); ++i) {
    TDirectory* sub = directory->Directory(i);
    AddDirectoryNodes(add_entry("directory", *sub), sub);
  }
  for (int32_t i = 0; i < directory->FileCount(); ++i) add_entry("file", *directory->File(i));
}

}  // namespace zelmora
