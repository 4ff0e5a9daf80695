// The module's settings value: kept under one lock, replaced whole, and read
// by the pages together with the times and the newest event.
#include "core/module_settings.h"

#include <utility>

#include "core/default_module.h"
#include "platform/mutex.h"
#include "web/http_server.h"

namespace zelmora {

TzeSettings TdmDefaultZelmoraC::Settings() const {
  MutexLock guard(settings_lock_);
  return settings_;
}

int32_t TdmDefaultZelmoraC::PollInterval() const {
  MutexLock guard(settings_lock_);
  return settings_.PollInterval;
}

void TdmDefaultZelmoraC::ApplySettings(TzeSettings settings) {
  MutexLock guard(settings_lock_);
  // Only stored: the running listener keeps its port until the next start.
  ZeCHTTPServer->SetDefaultPort(settings.HTTPPort());
  settings_ = std::move(settings);
}

TzeModuleSettings TdmDefaultZelmoraC::CurrentSettings() const {
  TzeModuleSettings settings;
  settings.Settings = Settings();
  settings.LastAttempt = LastAttempt.load();
  settings.LastSuccess = LastSuccess.load();
  settings.LastMessage = LastMessage();
  return settings;
}

}  // namespace zelmora
