#include "hosts/service/stop_grace.h"

#include <atomic>

#include "exchange/tcp_client.h"
#include "platform/cp1250_literal.h"
#include "platform/signals.h"
#include "platform/systemd_notify.h"

namespace zelmora {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollEvery = std::chrono::milliseconds(200);
constexpr const char* kFinishingStatus = "Završava se sinkronizacija"_cp1250;
// Set while a stop waits and has been announced; the process has one grace.
std::atomic<bool> stop_noticed{false};

}  // namespace

StopGrace::StopGrace(Limits limits) : limits_(limits), thread_([this] { Watch(); }) {}

StopGrace::~StopGrace() {
  {
    MutexLock guard(lock_);
    ending_ = true;
  }
  wake_.NotifyAll();
  thread_.join();
  stop_noticed = false;
  if (TzeTCPClient* client = ActiveTCPClient.load()) client->ClearDeadline();
}

std::string StopGrace::Notice() { return stop_noticed ? kFinishingStatus : ""; }

void StopGrace::Taken() {
  MutexLock guard(lock_);
  ++taken_;
  if (waiting_) {
    waiting_ = false;
    noticed_ = false;
    stop_noticed = false;
    if (TzeTCPClient* client = ActiveTCPClient.load()) client->ClearDeadline();
  }
}

void StopGrace::Watch() {
  MutexLock guard(lock_);
  for (;;) {
    const Clock::time_point until = Clock::now() + kPollEvery;
    while (!ending_) {
      if (!wake_.WaitUntil(lock_, until)) break;
    }
    if (ending_) return;
    Check(Clock::now());
  }
}

void StopGrace::Check(Clock::time_point now) {
  if (HaltRequestCount() == taken_) return;
  TzeTCPClient* client = ActiveTCPClient.load();
  if (!waiting_) {
    // Seen once: an idle service thread takes it at once, and then nothing
    // is announced. The deadline counts from here either way.
    waiting_ = true;
    if (client) client->SetDeadline(now + limits_.network);
    return;
  }
  // With the default limits this repeats every 5 s and asks for 20 s each time, so extensions
  // overlap.
  if (!noticed_ || now >= next_notice_) {
    noticed_ = true;
    next_notice_ = now + limits_.notice_every;
    NotifyExtendTimeout(limits_.extend_by);
    stop_noticed = true;
  }
  if (client) client->CutAtDeadline();
}

}  // namespace zelmora
