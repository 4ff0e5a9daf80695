// TLoader turns a project folder on disk into a file tree and a file tree
// into snapshot XML, and owns the snapshot's date-time text (which the file
// commands read back for the times the server sends). A run writes its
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
#include "snapshot/folder_walk.h"

namespace zelmora {

class RootFolder;
class TDirectory;
class TtuEventLog;
class TzeXMLNode;

class TLoader {
 public:
  // Empties the root and, when `path` names a folder, fills the root from it.
  // A missing path leaves the root empty without an error. Everything is
  // reached below the folder, each folder once; what the walk leaves out
  // (snapshot/folder_walk.h: links leading outside, names without a
  // Windows-1250 form or that the protocol cannot carry, links to folders
  // listed already) is summed up in one notice to `notice` (or to the event
  // log). Times are local by `zone` (a run passes its own).
  static void LoadFromFolder(std::string_view path, TDirectory* root,
                             const TScanNotice& notice = {},
                             TStaleTemporaries temporaries = TStaleTemporaries::Keep,
                             TFileTimeZone zone = TFileTimeZone::Current());
  static void LoadFromFolder(std::string_view path, TDirectory* root, TtuEventLog* log,
                             TStaleTemporaries temporaries = TStaleTemporaries::Keep,
                             TFileTimeZone zone = TFileTimeZone::Current());
  // The same for a folder opened already (a run opens its project's root
  // once and works below that descriptor).
  static void LoadFromFolder(const RootFolder& folder, TDirectory* root,
                             const TScanNotice& notice = {},
                             TStaleTemporaries temporaries = TStaleTemporaries::Keep,
                             TFileTimeZone zone = TFileTimeZone::Current());
  static void LoadFromFolder(const RootFolder& folder, TDirectory* root, TtuEventLog* log,
                             TStaleTemporaries temporaries = TStaleTemporaries::Keep,
                             TFileTimeZone zone = TFileTimeZone::Current());

  // The snapshot XML of everything below the root: at every level the
  // "directory" elements first, then the "file" elements.
  static std::string TreeToXML(TDirectory* root);
  static void AddDirectoryNodes(TzeXMLNode* node, TDirectory* directory);

  // "2008-03-15 9-05-08" (the hour form and designator of the locale's
  // settings), or the date alone at exactly midnight.
  static std::string DateTimeToText(TDateTime value);
  // The reverse; raises "'%s' is not a valid date and time".
  static TDateTime TextToDateTime(std::string_view text);

  // The snapshot time of a file's st_mtime: local time by `zone`, floored to
  // an even second, clamped to 1980-01-01 0:00:00 .. 2107-12-31 23:59:58.
  static TDateTime EntryTime(time_t modified, TFileTimeZone zone = TFileTimeZone::Current());
};

}  // namespace zelmora
