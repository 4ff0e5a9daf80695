// Readiness and status reports to systemd (sd_notify). Without NOTIFY_SOCKET
// in the environment (the program started by hand) every call does nothing.
// Texts come in Windows-1250 and are sent as UTF-8. Any thread.
#pragma once

#include <string_view>

namespace zelmora {

void NotifyReady();     // READY=1
void NotifyStopping();  // STOPPING=1
// STATUS=<one line>; line breaks become blanks.
void NotifyStatus(std::string_view message);

}  // namespace zelmora
