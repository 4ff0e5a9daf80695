// TLoader turns a project folder on disk into a file tree and a file tree
// into snapshot XML; the snapshot's time rules are snapshot/entry_time.h. A run writes its
// snapshot straight from the disk instead (snapshot/snapshot_writer.h).
// It has no state; every operation is static and may be called from any
// thread, as long as each tree is used by one thread. Paths are Windows-1250
// text, as everywhere inside the system, and use '/' as separator on disk.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/dir_listing.h"
#include "platform/file_time_zone.h"
#include "snapshot/entry_time.h"
#include "snapshot/folder_walk.h"

namespace zelmora {

class RootFolder;
class TDirectory;
class TzeXMLNode;

class TLoader {
 public:
  // Empties the root and, when `path` names a folder, fills the root from it.
  // A missing path leaves the root empty without an error. Everything is
  // reached below the folder, each folder once; what the walk leaves out
  // (snapshot/folder_walk.h: links leading outside, names without a
  // Windows-1250 form or that the protocol cannot carry, links to folders
  // listed already) is summed up in one notice to `notice`. Times are local
  // by `zone` (a run passes its own).
  static void LoadFromFolder(std::string_view path, TDirectory* root,
                             const TScanNotice& notice = {},
                             TStaleTemporaries temporaries = TStaleTemporaries::Keep,
                             TFileTimeZone zone = TFileTimeZone::Current());
  // The same for a folder opened already (a run opens its project's root
  // once and works below that descriptor).
  static void LoadFromFolder(const RootFolder& folder, TDirectory* root,
                             const TScanNotice& notice = {},
                             TStaleTemporaries temporaries = TStaleTemporaries::Keep,
                             TFileTimeZone zone = TFileTimeZone::Current());

  // The snapshot XML of everything below the root: at every level the
  // "directory" elements first, then the "file" elements.
  static std::string TreeToXML(TDirectory* root);
  static void AddDirectoryNodes(TzeXMLNode* node, TDirectory* directory);

  // The snapshot's time rules (snapshot/entry_time.h), by their names here.
  static std::string DateTimeToText(TDateTime value) { return zelmora::DateTimeToText(value); }
  static TDateTime TextToDateTime(std::string_view text) { return zelmora::TextToDateTime(text); }
  static TDateTime EntryTime(time_t modified, TFileTimeZone zone = TFileTimeZone::Current()) {
    return zelmora::EntryTime(modified, zone);
  }
};

}  // namespace zelmora
