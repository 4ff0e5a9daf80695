#include "core/class_registry.h"

#include <algorithm>
#include <vector>

#include "platform/cp1250.h"
#include "platform/mutex.h"

namespace zelmora {

namespace {

struct Entry {
  std::string name;
  TzeModuleClass module_class;
};

// Built on first use, so that registrars in other units may run before this
// unit's statics are initialised; never destroyed, so that registrars may
// still unregister during static destruction.
struct Registry {
  Mutex lock;
  std::vector<Entry> entries GUARDED_BY(lock);
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void RegisterClassAlias(const TzeModuleClass& module_class, std::string_view alias) {
  Registry& registry = TheRegistry();
  MutexLock guard(registry.lock);
  std::erase_if(registry.entries, [&](const Entry& e) { return SameText(e.name, alias); });
  registry.entries.push_back({std::string(alias), module_class});
}

void UnRegisterClass(std::string_view class_name) {
  Registry& registry = TheRegistry();
  MutexLock guard(registry.lock);
  std::erase_if(registry.entries,
                [&](const Entry& e) { return SameText(e.module_class.ClassName, class_name); });
}

std::optional<TzeModuleClass> GetClass(std::string_view name) {
  Registry& registry = TheRegistry();
  MutexLock guard(registry.lock);
  auto it = std::find_if(registry.entries.begin(), registry.entries.end(),
                         [&](const Entry& e) { return SameText(e.name, name); });
  if (it == registry.entries.end()) return std::nullopt;
  return it->module_class;
}

TzeClassRegistrar::TzeClassRegistrar(TzeModuleClass module_class, std::string_view alias)
    : class_name_(module_class.ClassName) {
  RegisterClassAlias(module_class, alias);
}

TzeClassRegistrar::~TzeClassRegistrar() { UnRegisterClass(class_name_); }

}  // namespace zelmora
