#include "snapshot/loader.h"

#include <cassert>
#include <set>
#include <utility>
#include <vector>

#include "eventlog/event_log.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_ops.h"
#include "platform/root_folder.h"
#include "platform/temp_file.h"
#include "snapshot/file_tree.h"
#include "snapshot/xml_node.h"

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

// One scan of a root folder: the folders being scanned from the top down to
// the current one, so that a link back to any of them is not followed a
// second time, and the links leading outside the root that were reported.
struct Scan {
  const RootFolder& root;
  const TScanNotice& notice;
  TStaleTemporaries temporaries = TStaleTemporaries::Keep;
  TFileTimeZone zone;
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
};

std::string JoinRelative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

void ScanDiskFolder(const std::string& relative, TDirectory* directory, Scan& scan);

// `folder` is the entry's folder relative to the root ("" for the root).
void AddEntry(const std::string& folder, const TSearchEntry& entry, TDirectory* directory,
              Scan& scan) {
  if (entry.Name == "." || entry.Name == "..") return;
  std::string relative = JoinRelative(folder, entry.Name);
  if (entry.LeavesRoot) {
    // Its time would tell the server about something outside the project, a
    // folder's files would become the project's, to be replaced or deleted
    // on the server's word, and a replaced file would be written through.
    // Reported once, however many ways lead to the link.
    if (scan.reported_links.insert({entry.Device, entry.Inode}).second && scan.notice)
      scan.notice(Format("Poveznica '%s' vodi izvan mape projekta; izostavljena je iz popisa",
                         {Utf8ToCp1250Lossy(scan.DiskPath(relative))}));
    return;
  }
  std::optional<std::string> name = Utf8ToCp1250(entry.Name);
  if (!name) {
    // The server could neither store nor name it; leaving it out keeps the
    // rest of the project in step, and the file itself is never touched.
    if (scan.notice)
      scan.notice(Format(
          "Naziv '%s' nije moguće zapisati u kodnoj stranici sustava; izostavljen je iz popisa",
          {Utf8ToCp1250Lossy(scan.DiskPath(relative))}));
    return;
  }
  if (!entry.IsDirectory && IsTemporaryFileName(entry.Name)) {
    // Left by a write that a crash or power cut interrupted: never the
    // server's business, and of no use once the write is gone. Only our
    // tagged files count; any other file of that name is the user's (or the
    // server's) and is listed like every other.
    std::string base;
    UniqueFd parent = scan.root.OpenParent(relative, base);
    if (parent.Get() >= 0 && IsLeftTemporaryFile(parent.Get(), base)) {
      if (scan.temporaries == TStaleTemporaries::Remove && RemoveFileAt(parent.Get(), base) == 0 &&
          scan.notice)
        scan.notice(Format("Uklonjena zaostala privremena datoteka '%s'",
                           {Utf8ToCp1250Lossy(scan.DiskPath(relative))}));
      return;
    }
  }
  TDateTime time = TLoader::EntryTime(entry.Modified, scan.zone);
  if (!entry.IsDirectory) {
    auto* file = new TFile(directory);
    file->SetName(*name);
    file->SetDateModified(time);
    return;
  }
  auto* sub = new TDirectory(directory);
  sub->SetName(*name);
  sub->SetDateModified(time);
  FolderIdentity id{entry.Device, entry.Inode};
  if (scan.IsOpen(id)) return;  // a link loop: listed, not entered again
  scan.open_folders.push_back(id);
  ScanDiskFolder(relative, sub, scan);
  scan.open_folders.pop_back();
}

void ScanDiskFolder(const std::string& relative, TDirectory* directory, Scan& scan) {
  // The whole listing is read and the folder closed before any sub-folder is
  // entered, so a deep tree holds one descriptor at a time. Every folder is
  // opened below the root, so one swapped for a link meanwhile cannot lead
  // the scan outside.
  std::vector<DirListingEntry> entries;
  if (!ListDirectory(scan.root, relative, entries)) return;
  for (const DirListingEntry& entry : entries) AddEntry(relative, entry, directory, scan);
}

Scan StartScan(const RootFolder& folder, const TScanNotice& notice,
               TStaleTemporaries temporaries = TStaleTemporaries::Keep,
               TFileTimeZone zone = TFileTimeZone::Current()) {
  Scan scan{folder, notice, temporaries, zone, {}, {}};
  FolderIdentity top;
  if (folder.Identity(top.first, top.second)) scan.open_folders.push_back(top);
  return scan;
}

// Element text as SetText stores it (bytes 0..32 trimmed from both ends) and
// ToXML writes it (the five entities).
void AppendElementText(std::string& out, std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  for (char c : text.substr(begin, end - begin)) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// "\r\n<kind>\r\n<name>…</name>\r\n<datemodified>…</datemodified>"
void OpenEntryElement(std::string& out, const char* kind, const TBaseFile& entry) {
  out += "\r\n<";
  out += kind;
  out += ">\r\n<name>";
  AppendElementText(out, entry.Name());
  out += "</name>\r\n<datemodified>";
  AppendElementText(out, TLoader::DateTimeToText(entry.DateModified()));
  out += "</datemodified>";
}

int64_t CountEntries(const TDirectory& directory) {
  int64_t count = directory.DirectoryCount() + directory.FileCount();
  for (int32_t i = 0; i < directory.DirectoryCount(); ++i)
    count += CountEntries(*directory.Directory(i));
  return count;
}

void WriteDirectoryElements(std::string& out, const TDirectory& directory) {
  for (int32_t i = 0; i < directory.DirectoryCount(); ++i) {
    const TDirectory& sub = *directory.Directory(i);
    OpenEntryElement(out, "directory", sub);
    WriteDirectoryElements(out, sub);
    out += "\r\n</directory>";
  }
  for (int32_t i = 0; i < directory.FileCount(); ++i) {
    OpenEntryElement(out, "file", *directory.File(i));
    out += "\r\n</file>";
  }
}

}  // namespace

void TLoader::LoadFromFolder(std::string_view path, TDirectory* root, const TScanNotice& notice,
                             TStaleTemporaries temporaries, TFileTimeZone zone) {
  RootFolder folder(Cp1250ToUtf8(path));
  LoadFromFolder(folder, root, notice, temporaries, zone);
}

void TLoader::LoadFromFolder(std::string_view path, TDirectory* root, TtuEventLog* log,
                             TStaleTemporaries temporaries, TFileTimeZone zone) {
  RootFolder folder(Cp1250ToUtf8(path));
  LoadFromFolder(folder, root, log, temporaries, zone);
}

void TLoader::LoadFromFolder(const RootFolder& folder, TDirectory* root,
                             const TScanNotice& notice, TStaleTemporaries temporaries,
                             TFileTimeZone zone) {
  assert(root && "LoadFromFolder needs a root");
  if (!root) throw Exception("Assertion failed: LoadFromFolder needs a root");
  root->Clear();
  if (!folder.Ok()) return;
  Scan scan = StartScan(folder, notice, temporaries, zone);
  ScanDiskFolder({}, root, scan);
}

void TLoader::LoadFromFolder(const RootFolder& folder, TDirectory* root, TtuEventLog* log,
                             TStaleTemporaries temporaries, TFileTimeZone zone) {
  // TScanNotice() by name: `{}` would pick this overload again.
  if (!log) return LoadFromFolder(folder, root, TScanNotice(), temporaries, zone);
  LoadFromFolder(
      folder, root, [log](const std::string& message) { log->Add(message); }, temporaries, zone);
}

TDateTime TLoader::EntryTime(time_t modified, TFileTimeZone zone) {
  DateTimeParts p;
  if (!zone.LocalParts(modified, p) || p.Year < 1980) {
    p = {1980, 1, 1, 0, 0, 0, 0};
  } else if (p.Year > 2107) {
    p = {2107, 12, 31, 23, 59, 58, 0};
  } else {
    p.Second &= ~1;  // MS-DOS times count seconds in steps of two
  }
  return EncodeDateTime(p);
}

std::string TLoader::TreeToXML(TDirectory* root) {
  // The text is what ToXML gives for the node tree of AddDirectoryNodes under
  // an "xml" node (a test holds the two together), written straight from the
  // file tree: three nodes and their strings for each of a hundred thousand
  // entries cost more than the scan itself.
  std::string out;
  out.reserve(128 * static_cast<size_t>(CountEntries(*root)) + 16);
  out = "<xml>";
  WriteDirectoryElements(out, *root);
  if (root->DirectoryCount() + root->FileCount() > 0) out += "\r\n";
  out += "</xml>";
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
