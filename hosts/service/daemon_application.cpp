/*
 * Logs a reported error, and repeats it on standard error unless that is the journal, which would
 * then show it twice.
 */
#include "hosts/service/daemon_application.h"

#include "platform/console.h"
#include "platform/syslog.h"

namespace zelmora {

void TDaemonApplication::ShowException(const std::string& message) {
  WriteSystemLog(SystemLogLevel::Error, message);
  if (!StandardErrorIsJournal()) WriteStandardError(message);
}

}  // namespace zelmora
