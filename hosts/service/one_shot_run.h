// --once: one synchronisation run in the foreground with the configuration
// the daemon would use, for scripts (configuration management, a login
// script, a deployment). The daemon's system-log lines (each project's
// outcome, a failure with where it happened) go to standard error. It takes
// the daemon's run lock in the state folder first, so that it never works on
// the mirrors while the daemon does: it waits for a run of the daemon in
// progress to end. The HTTP server is not started. Main thread.
#pragma once

#include <chrono>

namespace zelmora {

// Exit statuses, documented in man/ZelmoraC.8.scd.
inline constexpr int kOnceSynchronised = 0;   // every project synchronised
inline constexpr int kOnceProjectFailed = 1;  // the server answered; a project failed
inline constexpr int kOnceUnavailable = 69;   // EX_UNAVAILABLE: no connection, or refused
inline constexpr int kOnceBusy = 75;          // EX_TEMPFAIL: another run held the lock too long
inline constexpr int kOnceConfigError = 78;   // EX_CONFIG: the configuration is broken

// How long --once waits for another run to release the lock.
inline constexpr std::chrono::minutes kOnceLockWait{60};

int RunOnce();

}  // namespace zelmora
