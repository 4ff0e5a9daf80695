// TzeService: what a client module needs of the service that owns it (the
// daemon host): its termination flag, its pending control requests (through
// TzeLoopHost) and the system log. Called only on the service's loop thread.
#pragma once

#include <string>

#include "core/component.h"
#include "core/loop_host.h"

namespace zelmora {

// Event types of LogMessage.
enum TzeEventType {
  EVENTLOG_ERROR_TYPE = 1,
  EVENTLOG_WARNING_TYPE = 2,
  EVENTLOG_INFORMATION_TYPE = 4
};

class TzeService : public TComponent, public TzeLoopHost {
 public:
  // Writes one entry to the system log (message in Windows-1250).
  virtual void LogMessage(const std::string& message, int event_type, int category,
                          int event_id) = 0;
};

}  // namespace zelmora
