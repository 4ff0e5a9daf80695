// TdmCustomZelmoraC: the contract between the two host programs and the
// client logic. A host creates one module with itself as owner and drives it
// only through these hooks (the service from its loop thread; the tray
// program creates and starts it on its user-interface thread and executes it
// on a loop thread of its own, Configure coming from the menu). Each hook forwards to its virtual
// Do... operation; the defaults accept everything and refuse only to run.
// Flags are in/out: the caller sets true, a callee that refuses sets false.
#pragma once

#include "core/component.h"
#include "core/service.h"
#include "platform/exception.h"

namespace zelmora {

class ENoZelmoraCImplementation : public Exception {
 public:
  using Exception::Exception;
};

class TdmCustomZelmoraC : public TComponent {
 public:
  explicit TdmCustomZelmoraC(TComponent* owner);
  ~TdmCustomZelmoraC() override = default;
  TdmCustomZelmoraC(const TdmCustomZelmoraC&) = delete;
  TdmCustomZelmoraC& operator=(const TdmCustomZelmoraC&) = delete;

  void Execute(TComponent* sender) { DoExecute(sender); }
  void Start(TComponent* sender, bool& started) { DoStart(sender, started); }
  void Shutdown(TComponent* sender) { DoShutdown(sender); }
  void Stop(TComponent* sender, bool& stopped) { DoStop(sender, stopped); }
  void Pause(TComponent* sender, bool& paused) { DoPause(sender, paused); }
  void Continue(TComponent* sender, bool& continued) { DoContinue(sender, continued); }
  void Configure() { DoConfigure(); }
  // Reads the configuration file again (SIGHUP).
  void Reload(TComponent* sender) { DoReload(sender); }

  // The owning service, or nullptr when the owner is none or no service.
  TzeService* Service() const { return service_; }
  TComponent* Owner() const { return owner_; }

 protected:
  virtual void DoExecute(TComponent* sender);  // raises ENoZelmoraCImplementation
  virtual void DoStart(TComponent* sender, bool& started);
  virtual void DoShutdown(TComponent* sender);
  virtual void DoStop(TComponent* sender, bool& stopped);
  virtual void DoPause(TComponent* sender, bool& paused);
  virtual void DoContinue(TComponent* sender, bool& continued);
  virtual void DoConfigure();
  virtual void DoReload(TComponent* sender);

  // Creation handler: sets Service from the owner.
  void DataModuleCreate();

 private:
  TComponent* owner_;
  TzeService* service_ = nullptr;
};

}  // namespace zelmora
