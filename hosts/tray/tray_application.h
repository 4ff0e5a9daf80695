// TTrayApplication: the tray program's application object, installed with
// SetApplication. The client's poll loop runs on a thread of its own (see
// fmu_main_c.h), so its ticks are the default object's plain sleeps; the
// user-interface thread meanwhile runs Qt's event loop for the icon and its
// menu. Error reports are shown in a message box titled with the program's
// name.
#pragma once

#include <functional>

#include "core/application.h"

namespace zelmora {

class TTrayApplication : public TzeApplication {
 public:
  // Any thread: also ends the loop's tick in progress, so that a Quit
  // between runs takes effect at once.
  void Terminate() override;
  // The loop's thread, between ticks: a SIGHUP (InstallReloadSignal) runs
  // the reload action. The window messages are not the loop's: the
  // user-interface thread handles them as they come.
  void HandlePendingWork() override;
  // A modal message box, title "ZelmoraC9x". User-interface thread only.
  void ShowException(const std::string& message) override;
  // What a SIGHUP does; set before the loop starts.
  void SetReloadAction(std::function<void()> action) { reload_ = std::move(action); }

 private:
  std::function<void()> reload_;
};

}  // namespace zelmora
