// Placeholder until the synchronisation run lands.
#include "core/default_module.h"

namespace zelmora {

void TdmDefaultZelmoraC::Synchronize() {}
void TdmDefaultZelmoraC::OpenConnection() {}
void TdmDefaultZelmoraC::CloseConnection() {}
std::string TdmDefaultZelmoraC::BuildSnapshot(int) { return {}; }
std::string TdmDefaultZelmoraC::ExchangeSnapshot(int) { return {}; }
std::string TdmDefaultZelmoraC::SynchronizeProject(int) { return {}; }

}  // namespace zelmora
