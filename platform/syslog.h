// The system log (syslog, collected by journald), where the daemon writes
// failed runs and its own failures. Text comes in Windows-1250 and is written
// as UTF-8. OpenSystemLog runs once at program start, before other threads;
// WriteSystemLog may then be called from any thread.
#pragma once

#include <string_view>

namespace zelmora {

enum class SystemLogLevel { Error, Warning, Information };

// openlog(identity, LOG_PID, LOG_DAEMON). `identity` must stay valid for the
// life of the program (syslog keeps the pointer): pass a literal.
void OpenSystemLog(const char* identity);
// One entry; the message is Windows-1250 and may hold line breaks, which are
// written as blanks so that one entry stays one journal line.
void WriteSystemLog(SystemLogLevel level, std::string_view message);

}  // namespace zelmora
