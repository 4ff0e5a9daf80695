// TzeModuleSettings: what the admin's pages show of the client module, read
// at one moment as plain values (TdmDefaultZelmoraC::CurrentSettings), so the
// pages need not reach into the module's components.
#pragma once

#include <string>

#include "core/settings.h"
#include "platform/date_time.h"

namespace zelmora {

struct TzeModuleSettings {
  TzeSettings Settings;  // one value, as the module has it
  TDateTime LastAttempt = 0;
  TDateTime LastSuccess = 0;
  std::string LastMessage;  // display text of the newest event, or empty
};

}  // namespace zelmora
