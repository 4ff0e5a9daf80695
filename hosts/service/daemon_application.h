// The daemon's application object. A service has no desktop for the error
// report that the client module raises while it is created (an unreadable or
// malformed configuration file): the report goes to standard error and the
// system log instead, and the daemon goes on with the settings loaded so far.
// Installed on the main thread before the module is created.
#pragma once

#include "core/application.h"

namespace zelmora {

class TDaemonApplication : public TzeApplication {
 public:
  void ShowException(const std::string& message) override;
};

}  // namespace zelmora
