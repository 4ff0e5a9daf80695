// Fuzz target: file and folder names as a client's snapshot writes them from
// a folder listing, and as the reference server reads them back. The input
// is a list of names (UTF-8 bytes as a disk holds them) separated by '/';
// every second one is made a folder, the others files, in a real temporary
// folder. The snapshot is written by the walk (WriteSnapshot) and read twice:
// by the element parser and by the server's streaming reader, fed in pieces
// whose sizes come from the input.
//
// Checked for every input:
//  - the snapshot parses and holds exactly the names that can travel: those
//    with a Windows-1250 form, not empty, without a control byte
//    (Cp1250IsControl) or a blank at either end, each in Windows-1250, as
//    folder or file as made;
//  - the server's reader takes the same names, less those it never plans
//    for (a '\' in the name), and refuses nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_time_zone.h"
#include "platform/root_folder.h"
#include "snapshot/folder_walk.h"
#include "snapshot/snapshot_writer.h"
#include "testsupport/temp_folder.h"
#include "tools/sync-server/compact_tree.h"
#include "tools/sync-server/snapshot_reader.h"
#include "xml/xml_node.h"

namespace {

using namespace zelmora;

constexpr size_t kMostNames = 64;

// (is a folder, name in Windows-1250)
using Entries = std::set<std::pair<bool, std::string>>;

bool Travels(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return Cp1250IsControl(static_cast<unsigned char>(c)); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::TempFolder scratch;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte sets the pieces the server's reader is fed.
  size_t piece = input.empty() ? 1 : static_cast<unsigned char>(input[0]) % 97 + 1;
  if (!input.empty()) input.remove_prefix(1);

  const std::string folder = scratch / "p";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  Entries expected;
  std::set<std::string> made;
  size_t index = 0;
  while (!input.empty() && made.size() < kMostNames) {
    size_t end = input.find('/');
    std::string name(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    const bool is_folder = index++ % 2 == 1;
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find('\0') != std::string::npos || !made.insert(name).second) {
      continue;
    }
    if (is_folder) {
      std::filesystem::create_directory(folder + "/" + name);
    } else {
      testing::WriteFileBytes(folder + "/" + name, "");
    }
    std::optional<std::string> text = Utf8ToCp1250(name);
    if (text && Travels(*text)) expected.emplace(is_folder, *text);
  }

  RootFolder root(folder);
  std::string snapshot;
  TScanNotice notice = [](const std::string&) {};
  WriteSnapshot(
      root, [&](std::string_view part) { snapshot.append(part); },
      TFolderWalk{notice, TStaleTemporaries::Keep, TFileTimeZone::Current()});

  TzeXMLNode parsed;
  try {
    parsed.ParseXML(snapshot);
  } catch (const Exception&) {
    std::abort();
  }
  Entries written;
  for (int i = 0; i < parsed.ChildCount(); ++i) {
    TzeXMLNode* entry = parsed.Child(i);
    TzeXMLNode* name = entry->FindChild("name", false);
    if (!name || (entry->Name() != "directory" && entry->Name() != "file")) std::abort();
    if (!written.emplace(entry->Name() == "directory", name->Text()).second) std::abort();
  }
  if (written != expected) std::abort();

  CompactTree tree;
  {
    SnapshotReader reader(tree);
    for (size_t at = 0; at < snapshot.size(); at += piece) {
      reader.Feed(std::string_view(snapshot).substr(at, piece));
    }
    try {
      reader.Finish();
    } catch (const Exception&) {
      std::abort();
    }
  }
  Entries read;
  for (const CompactFolder& f : tree.Root().folders) read.emplace(true, std::string(f.Name()));
  for (const CompactFile& f : tree.Root().files) read.emplace(false, std::string(f.Name()));
  std::erase_if(expected,
                [](const auto& entry) { return entry.second.find('\\') != std::string::npos; });
  if (read != expected) std::abort();
  return 0;
}
