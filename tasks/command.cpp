#include "tasks/command.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/mutex.h"

namespace zelmora {

namespace {

struct Registry {
  SharedMutex lock;
  std::vector<std::pair<std::string, const TzeCommand*>> entries GUARDED_BY(lock);
};

Registry& TheRegistry() {
  // Built on first call, so registration also works during static initialization of other files.
  static Registry registry;
  return registry;
}

}  // namespace

void TzeCommand::Execute(const std::string&, const std::string&, const std::string&) const {}

void TzeCommand::Execute(const TzeCommandContext&, const std::string& RootPath,
                         const std::string& Source, const std::string& Params) const {
  Execute(RootPath, Source, Params);
}

TzeTaskPlan TzeCommand::Plan(const TzeCommandContext&, const std::string&, const std::string&,
                             const std::string&) const {
  return TzeTaskPlan{{}, std::nullopt, {}};
}

std::string TzeCommand::ShownPath(const std::string& Params) const { return Params; }

std::string ShownTaskPath(const std::string& name, const std::string& params) {
  try {
    return FindCommand(name).ShownPath(params);
  } catch (const Exception&) {
    // An unknown command fails the task itself; its text is shown whole.
    return params;
  }
}

void RegisterCommand(std::string_view name, const TzeCommand& command) {
  Registry& r = TheRegistry();
  MutexLock guard(r.lock);
  for (auto& entry : r.entries) {
    if (SameText(entry.first, name)) {
      entry.second = &command;
      return;
    }
  }
  r.entries.emplace_back(std::string(name), &command);
}

const TzeCommand& FindCommand(std::string_view name) {
  Registry& r = TheRegistry();
  ReaderMutexLock guard(r.lock);
  for (const auto& entry : r.entries)
    if (SameText(entry.first, name)) return *entry.second;
  throw Exception(Format("Class %s not found", {name}));
}

}  // namespace zelmora
