/*
 * Looks for the service behind the owner at construction and supplies default hooks that leave the
 * caller's flag as it was.
 */
#include "core/custom_module.h"

#include "core/string_table.h"

namespace zelmora {

TdmCustomZelmoraC::TdmCustomZelmoraC(TComponent* owner) : owner_(owner) { DataModuleCreate(); }

void TdmCustomZelmoraC::DataModuleCreate() {
  // Runs a second time from TdmDefaultZelmoraC's own creation handler, so repeating it must give
  // the same result.
  service_ = nullptr;
  if (owner_) service_ = dynamic_cast<TzeService*>(owner_);
}

void TdmCustomZelmoraC::DoExecute(TComponent*) {
  throw ENoZelmoraCImplementation(SNoZelmoraCImplementation);
}
void TdmCustomZelmoraC::DoStart(TComponent*, bool&) {}
void TdmCustomZelmoraC::DoShutdown(TComponent*) {}
void TdmCustomZelmoraC::DoStop(TComponent*, bool&) {}
void TdmCustomZelmoraC::DoPause(TComponent*, bool&) {}
void TdmCustomZelmoraC::DoContinue(TComponent*, bool&) {}
void TdmCustomZelmoraC::DoConfigure() {}
void TdmCustomZelmoraC::DoReload(TComponent*) {}

}  // namespace zelmora
