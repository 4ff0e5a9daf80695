// The time rules of a snapshot entry: which time a file's modification time
// is in the snapshot, and that time as the snapshot's text and back. The walk,
// the streamed writer, the loader, the file commands (the times the server
// sends) and the reference server all use these. No state; any thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/file_time_zone.h"

namespace zelmora {

// "2008-03-15 9-05-08" (the hour form and designator of the locale's
// settings), or the date alone at exactly midnight.
std::string DateTimeToText(TDateTime value);
// The reverse; raises "'%s' is not a valid date and time".
TDateTime TextToDateTime(std::string_view text);

// The snapshot time of a file's st_mtime: local time by `zone`, floored to
// an even second, clamped to 1980-01-01 0:00:00 .. 2107-12-31 23:59:58.
TDateTime EntryTime(time_t modified, TFileTimeZone zone = TFileTimeZone::Current());

}  // namespace zelmora
