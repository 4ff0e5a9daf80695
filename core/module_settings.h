// TzeModuleSettings: what the admin's pages show of the client module, read
// at one moment as plain values (TdmDefaultZelmoraC::CurrentSettings), so the
// pages need not reach into the module's components.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/date_time.h"

namespace zelmora {

struct TzeModuleSettings {
  std::string Server;
  int Port = 0;
  int32_t PollInterval = 0;
  std::optional<std::string> RootPath;  // the first project's, when there is one
  TDateTime LastAttempt = 0;
  TDateTime LastSuccess = 0;
  std::string LastMessage;  // display text of the newest event, or empty
};

}  // namespace zelmora
