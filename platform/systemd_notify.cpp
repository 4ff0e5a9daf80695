/*
 * Builds sd_notify assignments and ignores the results, so a failed report never disturbs the
 * caller.
 */
#include "platform/systemd_notify.h"

#include <systemd/sd-daemon.h>

#include <string>

#include "platform/cp1250.h"

namespace zelmora {

void NotifyReady() { sd_notify(0, "READY=1"); }

void NotifyStopping() { sd_notify(0, "STOPPING=1"); }

void NotifyExtendTimeout(std::chrono::microseconds extension) {
  std::string line = "EXTEND_TIMEOUT_USEC=" + std::to_string(extension.count());
  sd_notify(0, line.c_str());
}

void NotifyStatus(std::string_view message) {
  std::string line = "STATUS=" + Cp1250ToUtf8(message);
  // The protocol separates assignments by newlines; one left in the message would begin another.
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  sd_notify(0, line.c_str());
}

}  // namespace zelmora
