// The daemon's control requests, delivered as signals: SIGTERM and SIGINT ask
// to stop, SIGTSTP to pause, SIGCONT to continue, SIGPWR to shut down, SIGHUP to reload the
// configuration. The
// signal handler only queues the request (a byte written to a self-pipe); the
// loop thread takes the requests out between ticks and carries them out.
//
// InstallControlSignals runs once on the main thread before other threads
// start; the waiting and taking functions belong to one thread (the loop's).
#pragma once

#include <cstdint>
#include <optional>

namespace zelmora {

enum class ControlRequest { Stop, Pause, Continue, Shutdown, Reload };

// Creates the queue and installs the handlers. Idempotent.
void InstallControlSignals();
// Puts back the default handlers (the queue and anything in it stay).
void RemoveControlSignals();

// The oldest queued request, waiting up to `timeout_ms` for one (-1: without
// limit, 0: only what is already queued); nullopt when none came in time.
std::optional<ControlRequest> TakeControlRequest(int timeout_ms);
// Waits up to `timeout_ms` until a request is queued, without taking it, or
// until WakeControlWait wakes it (the wake is used up). True when a request
// is queued. Lets a tick of sleep end early on a request.
bool WaitForControlRequest(int timeout_ms);
// Any thread: ends the wait in progress, or the next one, early.
void WakeControlWait();
// Forgets a wake that no wait has used up yet.
void DropControlWake();
// How many stop, pause and shutdown requests have been queued so far (it
// wraps around). Any thread: a watcher compares it with the number taken to
// see that one waits while the loop thread is busy.
uint32_t HaltRequestCount();

// For a program without the control queue (the tray program): SIGHUP only
// sets a flag, which TakeReloadSignal reads and clears. Main thread.
void InstallReloadSignal();
bool TakeReloadSignal();

}  // namespace zelmora
