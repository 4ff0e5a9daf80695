// Readiness and status reports to systemd (sd_notify). Without NOTIFY_SOCKET
// in the environment (the program started by hand) every call does nothing.
// Texts come in Windows-1250 and are sent as UTF-8. Any thread.
#pragma once

#include <chrono>
#include <string_view>

namespace zelmora {

void NotifyReady();     // READY=1
void NotifyStopping();  // STOPPING=1
// EXTEND_TIMEOUT_USEC=: systemd waits `extension` longer, counted from now,
// before it gives up on a start, a stop or the run time limit.
void NotifyExtendTimeout(std::chrono::microseconds extension);
// STATUS=<one line>; line breaks become blanks.
void NotifyStatus(std::string_view message);

}  // namespace zelmora
