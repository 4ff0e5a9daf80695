/*
 * Keeps the process's current application object in an atomic pointer and lets Wake on one thread
 * cut short a Sleep on another, through a flag guarded by the wake mutex.
 */
#include "core/application.h"

#include <chrono>
#include <cstdio>

#include "platform/cp1250.h"

namespace zelmora {

namespace {
TzeApplication default_application;
std::atomic<TzeApplication*> current_application{nullptr};
}  // namespace

void TzeApplication::Sleep(int milliseconds) {
  std::unique_lock<std::mutex> lock(wake_mutex_);
  // The predicate lets a Wake that came before the Sleep count: woken_ is already true, so the
  // wait returns at once and no signal is lost.
  wake_signal_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return woken_; });
  woken_ = false;
}

void TzeApplication::Wake() {
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    woken_ = true;
  }
  wake_signal_.notify_all();
}

void TzeApplication::DropWake() {
  std::lock_guard<std::mutex> lock(wake_mutex_);
  woken_ = false;
}

void TzeApplication::ShowException(const std::string& message) {
  std::fprintf(stderr, "%s\n", Cp1250ToUtf8(message).c_str());
}

TzeApplication& Application() {
  TzeApplication* app = current_application.load();
  return app ? *app : default_application;
}

void SetApplication(TzeApplication* application) { current_application = application; }

}  // namespace zelmora
