#include "core/module_settings.h"

#include "core/default_module.h"
#include "exchange/tcp_client.h"
#include "platform/exception.h"

namespace zelmora {

TzeModuleSettings TdmDefaultZelmoraC::CurrentSettings() const {
  TzeModuleSettings settings;
  settings.Server = zeTCPClient->Host();
  settings.Port = zeTCPClient->Port();
  settings.PollInterval = PollInterval.load();
  if (Projects->Count() > 0) {
    try {
      settings.RootPath = Projects->Items(0).Path;
    } catch (const Exception&) {
      // The list was emptied meanwhile: no root to show.
    }
  }
  settings.LastAttempt = LastAttempt.load();
  settings.LastSuccess = LastSuccess.load();
  settings.LastMessage = LastMessage();
  return settings;
}

}  // namespace zelmora
