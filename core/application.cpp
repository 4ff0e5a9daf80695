#include "core/application.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/cp1250.h"

namespace zelmora {

namespace {
TzeApplication default_application;
std::atomic<TzeApplication*> current_application{nullptr};
}  // namespace

void TzeApplication::Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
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
