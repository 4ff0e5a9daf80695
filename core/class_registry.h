// The process-wide class registry of client modules: class names and aliases
// mapped to a factory, so that a module class can be found and created by
// name. Names compare ignoring letter case. A unit registers its class at
// program start (with a static registrar) and removes it at program end.
// Thread-safe: the registry has its own lock, and lookups return copies.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

class TComponent;
class TdmCustomZelmoraC;

// A registered module class: its own name and how to create one with an
// owner.
struct TzeModuleClass {
  std::string ClassName;
  std::function<std::unique_ptr<TdmCustomZelmoraC>(TComponent* owner)> Create;
};

// Registers `module_class` under `alias` (replacing an earlier entry of the
// same name).
void RegisterClassAlias(const TzeModuleClass& module_class, std::string_view alias);
// Removes every entry, alias or not, of the class with that class name.
void UnRegisterClass(std::string_view class_name);
// The class registered under `name`, or nullopt.
std::optional<TzeModuleClass> GetClass(std::string_view name);

// Registers a class under an alias for the life of the object: a static
// instance in the class's unit registers it at program start and removes it
// at program end.
class TzeClassRegistrar {
 public:
  TzeClassRegistrar(TzeModuleClass module_class, std::string_view alias);
  ~TzeClassRegistrar();
  TzeClassRegistrar(const TzeClassRegistrar&) = delete;
  TzeClassRegistrar& operator=(const TzeClassRegistrar&) = delete;

 private:
  std::string class_name_;
};

}  // namespace zelmora
