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
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  MutexLock lock(wake_mutex_);
  while (!woken_) {
    if (!wake_signal_.WaitUntil(wake_mutex_, until)) break;
  }
  woken_ = false;
}

void TzeApplication::Wake() {
  {
    MutexLock lock(wake_mutex_);
    woken_ = true;
  }
  wake_signal_.NotifyAll();
}

void TzeApplication::DropWake() {
  MutexLock lock(wake_mutex_);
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
