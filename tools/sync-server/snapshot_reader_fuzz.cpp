// Fuzz target: the reference server's reader of a client's snapshot, which
// takes the text as it arrives. The input is the text; its first byte sets
// the sizes of the pieces it is fed in.
//
// Checked for every input: the streaming reader gives what reading the
// whole text into an element tree gives (SnapshotToTree): the same folders
// and files in the same order with the same names and times, or the same
// refusal, whatever the piece size; or, as the reader alone holds the text
// to bounds, a refusal for a tag name or a nesting that breaks them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "tools/sync-server/compact_tree.h"
#include "tools/sync-server/snapshot_reader.h"
#include "tools/sync-server/task_planner.h"
#include "tools/sync-server/testing/tree_oracle.h"
#include "xml/xml_reader.h"

namespace {

using namespace zelmora;

// One line per entry, depth-first, folders before files as both trees hold
// them.
void Dump(const TDirectory& folder, const std::string& indent, std::string& out) {
  for (int32_t i = 0; i < folder.DirectoryCount(); ++i) {
    const TDirectory& sub = *folder.Directory(i);
    out += indent + "D " + sub.Name() + " " + TLoader::DateTimeToText(sub.DateModified()) + "\n";
    Dump(sub, indent + " ", out);
  }
  for (int32_t i = 0; i < folder.FileCount(); ++i)
    out += indent + "F " + folder.File(i)->Name() + " " +
           TLoader::DateTimeToText(folder.File(i)->DateModified()) + "\n";
}

void Dump(const CompactFolder& folder, const std::string& indent, std::string& out) {
  for (const CompactFolder& sub : folder.folders) {
    out += indent + "D " + std::string(sub.Name()) + " " + TLoader::DateTimeToText(sub.time) + "\n";
    Dump(sub, indent + " ", out);
  }
  for (const CompactFile& file : folder.files)
    out +=
        indent + "F " + std::string(file.Name()) + " " + TLoader::DateTimeToText(file.time) + "\n";
}

// A tag whose text (between '<' and the next '>', or the end) is longer
// than the bound.
bool LongTag(std::string_view text) {
  for (size_t open = text.find('<'); open != std::string_view::npos;
       open = text.find('<', open + 1)) {
    size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) close = text.size();
    if (close - open - 1 > kOutsideXMLBounds.MaxNameLength) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 61 + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string by_tree;
  try {
    TDirectory root;
    SnapshotToTree(text, root);
    Dump(root, "", by_tree);
  } catch (const Exception& e) {
    by_tree = "error: " + e.Message();
  }

  std::string by_reader;
  try {
    CompactTree tree;
    SnapshotReader reader(tree);
    for (size_t at = 0; at < text.size(); at += piece) reader.Feed(text.substr(at, piece));
    reader.Finish();
    Dump(tree.Root(), "", by_reader);
  } catch (const Exception& e) {
    by_reader = "error: " + e.Message();
  }
  // The reader alone holds a text from outside to bounds; a refusal for
  // one must name a bound that the text breaks.
  if (by_reader == "error: " + XMLNameLengthError(kOutsideXMLBounds)) {
    if (!LongTag(text)) std::abort();
    return 0;
  }
  if (by_reader == "error: " + XMLDepthError(kOutsideXMLBounds)) {
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '<')) < kOutsideXMLBounds.MaxDepth)
      std::abort();
    return 0;
  }
  if (by_tree != by_reader) {
    std::fprintf(stderr, "piece %zu\nby the element tree:\n%s\nby the reader:\n%s\n", piece,
                 by_tree.c_str(), by_reader.c_str());
    std::abort();
  }
  return 0;
}
