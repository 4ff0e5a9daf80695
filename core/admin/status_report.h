// The module's state for monitoring, read once and given two ways with the
// same values: GET /metrics in the Prometheus text exposition format and
// GET /status.json. Both pass the pages' gate (login, Host check). Per
// configured project: the times of its last attempt and last success (Unix
// seconds, left out while none is known, kept across restarts), of its last
// run with changes, the last attempt's outcome, length, files and bytes, and
// its files and bytes since the start; the runs by outcome, failed tasks and
// failed logins since the start, the poll interval and the next run planned,
// the event log's entries and bytes, the resident memory, the process's
// start, whether a run is in progress and the version. Runs on an HTTP connection thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_history.h"

namespace zelmora {

class TdmDefaultZelmoraC;

struct TzeStatusValues {
  // The configured projects in their order (a name given twice, once), each
  // with its record of the runs.
  std::vector<TzeProjectRunRecord> Projects;
  TzeRunRecord NewestRun;
  uint64_t RunsSucceeded = 0;
  uint64_t RunsFailed = 0;
  uint64_t TasksFailed = 0;
  uint64_t FailedLogins = 0;
  int64_t EventLogEntries = 0;
  int64_t EventLogBytes = 0;
  uint64_t ResidentMemoryBytes = 0;
  bool RunInProgress = false;
  double ProcessStartUnix = 0;
  double PollIntervalSeconds = 0;
  double NextRunUnix = 0;  // 0: none planned
  std::string Version;
};

TzeStatusValues CollectStatus(const TdmDefaultZelmoraC& module);
// The Prometheus text (UTF-8; kMetricsContentType).
std::string MetricsPage(const TzeStatusValues& values);
// One JSON object (UTF-8) with the same values under the same names, less
// the "zelmora_" prefix and the label.
std::string StatusJson(const TzeStatusValues& values);

}  // namespace zelmora
