/*
 * Maps each level to a syslog priority and sends the message as a single UTF-8 line.
 */
#include "platform/syslog.h"

#include <syslog.h>

#include <string>

#include "platform/cp1250.h"

namespace zelmora {

void OpenSystemLog(const char* identity) { openlog(identity, LOG_PID, LOG_DAEMON); }

void WriteSystemLog(SystemLogLevel level, std::string_view message) {
  int priority = LOG_ERR;
  if (level == SystemLogLevel::Warning) priority = LOG_WARNING;
  if (level == SystemLogLevel::Information) priority = LOG_INFO;
  std::string text = Cp1250ToUtf8(message);
  // Works on bytes after the conversion: UTF-8 never uses these two values inside a longer
  // character.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // Never a format string of outside text.
  syslog(priority, "%s", text.c_str());
}

}  // namespace zelmora
