// Writes the snapshot text as the entries come, from a walk of the disk
// (snapshot/folder_walk.h) or from a file tree, handing it on in pieces of
// about 64 KiB: "<xml>", for every folder its "directory" element with the
// elements of its contents, for every file its "file" element, each on a
// line of its own, then "</xml>". Names and times are element texts: bytes
// 0..32 trimmed from both ends and the five special characters written as
// entities. One writer, one thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "snapshot/folder_walk.h"

namespace zelmora {

class RootFolder;
class TDirectory;

// Receives the snapshot text, piece after piece.
using TSnapshotSink = std::function<void(std::string_view piece)>;

class TSnapshotWriter : public TFolderVisitor {
 public:
  explicit TSnapshotWriter(TSnapshotSink sink);

  void EnterFolder(const std::string& name, TDateTime time) override;
  void LeaveFolder() override;
  void File(const std::string& name, TDateTime time) override;
  // Ends the text and hands on the rest of it.
  void Finish();

  // The entries below a file tree's directory, in the snapshot's order.
  static void WriteTree(const TDirectory& directory, TFolderVisitor& visitor);

 private:
  void OpenEntry(const char* kind, const std::string& name, TDateTime time);
  void Pass();

  TSnapshotSink sink_;
  std::string out_;
  bool any_entry_ = false;
};

// The snapshot of the folder, written to the sink while the folder is
// walked: the same text as TLoader::LoadFromFolder and TreeToXML give,
// without a tree of the project in memory.
void WriteSnapshot(const RootFolder& root, const TSnapshotSink& sink, const TFolderWalk& walk);

}  // namespace zelmora
