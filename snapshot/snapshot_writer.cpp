#include "snapshot/snapshot_writer.h"

#include "snapshot/entry_time.h"
#include "snapshot/file_tree.h"
#include "xml/xml_node.h"

namespace zelmora {

namespace {

constexpr size_t kPiece = 64 * 1024;

// Element text as SetText stores it (bytes 0..32 trimmed from both ends)
// and ToXML writes it.
void AppendElementText(std::string& out, std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  AppendXMLEscaped(out, text.substr(begin, end - begin));
}

}  // namespace

TSnapshotWriter::TSnapshotWriter(TSnapshotSink sink) : sink_(std::move(sink)) {
  out_.reserve(kPiece + 1024);
  out_ = "<xml>";
}

// "\r\n<kind>\r\n<name>…</name>\r\n<datemodified>…</datemodified>"
void TSnapshotWriter::OpenEntry(const char* kind, const std::string& name, TDateTime time) {
  any_entry_ = true;
  out_ += "\r\n<";
  out_ += kind;
  out_ += ">\r\n<name>";
  AppendElementText(out_, name);
  out_ += "</name>\r\n<datemodified>";
  AppendElementText(out_, DateTimeToText(time));
  out_ += "</datemodified>";
}

void TSnapshotWriter::EnterFolder(const std::string& name, TDateTime time) {
  OpenEntry("directory", name, time);
  Pass();
}

void TSnapshotWriter::LeaveFolder() {
  out_ += "\r\n</directory>";
  Pass();
}

void TSnapshotWriter::File(const std::string& name, TDateTime time) {
  OpenEntry("file", name, time);
  out_ += "\r\n</file>";
  Pass();
}

void TSnapshotWriter::Finish() {
  // Entries below the top need one at the top, so any entry means the "xml"
  // element has children and its end tag a line of its own.
  if (any_entry_) out_ += "\r\n";
  out_ += "</xml>";
  sink_(out_);
  out_.clear();
}

void TSnapshotWriter::Pass() {
  if (out_.size() < kPiece) return;
  sink_(out_);
  out_.clear();
}

void TSnapshotWriter::WriteTree(const TDirectory& directory, TFolderVisitor& visitor) {
  for (int32_t i = 0; i < directory.DirectoryCount(); ++i) {
    const TDirectory& sub = *directory.Directory(i);
    visitor.EnterFolder(sub.Name(), sub.DateModified());
    WriteTree(sub, visitor);
    visitor.LeaveFolder();
  }
  for (int32_t i = 0; i < directory.FileCount(); ++i) {
    const TFile& file = *directory.File(i);
    visitor.File(file.Name(), file.DateModified());
  }
}

void WriteSnapshot(const RootFolder& root, const TSnapshotSink& sink, const TFolderWalk& walk) {
  TSnapshotWriter writer(sink);
  WalkFolder(root, writer, walk);
  writer.Finish();
}

}  // namespace zelmora
