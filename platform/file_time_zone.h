// File times cross between the disk (UTC) and the snapshots and task lists
// (local time) with one UTC offset for a whole run: the offset in force when
// the run starts, whatever the daylight-saving state of a file's own date.
// Servers that follow the design convert so; with the offset of each file's
// date instead, every time on one side of a daylight-saving change would
// differ by an hour from theirs after the change, and they would send those
// files again. A run takes its zone once (At its start), and both the scan
// and the setting of received times use that one value. A value type;
// any thread.
#pragma once

#include <ctime>

#include "platform/date_time.h"

namespace zelmora {

class TFileTimeZone {
 public:
  // The local zone's offset in force at `now` (by the zone read at the last
  // RefreshTimeZone).
  static TFileTimeZone At(std::time_t now);
  // At the present moment: the zone of a scan or a write outside a run.
  static TFileTimeZone Current();

  explicit TFileTimeZone(long utc_offset_seconds) : offset_(utc_offset_seconds) {}
  // Seconds east of UTC.
  long UtcOffset() const { return offset_; }

  // The local date and time of the instant `utc` (to the second); false
  // when its year has no representation.
  bool LocalParts(std::time_t utc, DateTimeParts& parts) const;
  // The instant of a local date-time, to the second (the fraction dropped).
  // Every local time has exactly one, also in an hour that the zone's own
  // rules skip or repeat.
  std::time_t ToUtc(TDateTime local) const;

 private:
  long offset_;
};

}  // namespace zelmora
