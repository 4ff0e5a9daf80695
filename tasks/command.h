// Commands and their registry. A command is a stateless object registered
// under the name the server uses in its task lists; one object stands for
// one command class and is shared by every task that names it. The registry
// is filled at program start, before any run, and only read afterwards
// (reads and writes are serialised all the same, so tests may register
// their own commands).
//
// A command is executed either as a task of a list, which lends it the root
// folder it opened and its batch of file times (tasks/command_context.h), or
// on its own, outside any list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

struct TzeCommandContext;

// A command's plan for one task (TzeCommand::Plan).
struct TzeTaskPlan {
  // The line Execute sends over ActiveTCPClient to fetch the content, empty
  // when it sends none (it fetches nothing, or from a local source).
  std::string FetchLine;
  // The entry Execute may remove (a folder with all it holds), spelt as its
  // path below the root (PathBelowRoot in tasks/target_path.h); empty when
  // it removes nothing, nullopt when it cannot tell.
  std::optional<std::string> Removes;
  // The entry whose presence the plan checked, spelt the same way, empty
  // when none: a removal planned before the task may overturn the check.
  std::string Checked;
};

class TzeCommand {
 public:
  virtual ~TzeCommand() = default;
  // Carries the command out in the project folder `RootPath` with contents
  // from `Source`. The base does nothing.
  virtual void Execute(const std::string& RootPath, const std::string& Source,
                       const std::string& Params) const;
  // The same as a task of a list: below `context.Root`, the folder the list
  // opened for `RootPath`, with the times of the files written left to
  // `context.Times`. The base calls Execute(RootPath, Source, Params), for
  // commands that need neither.
  virtual void Execute(const TzeCommandContext& context, const std::string& RootPath,
                       const std::string& Source, const std::string& Params) const;
  // What Execute, run now with the same texts, will do before it touches
  // anything: the one place a command decides which path it reaches and
  // what it fetches, so that the fetches sent ahead (tasks/fetch_ahead.h)
  // are the ones Execute then asks for. Raises where Execute would fail
  // before its fetch (a path outside the root, a time that does not
  // convert, a file to replace that is missing), so that nothing is asked
  // for at or beyond such a task. What it looks at on the disk it looks at
  // below `context.Root`, as Execute does. The base plans nothing: it
  // fetches nothing and may remove anything.
  virtual TzeTaskPlan Plan(const TzeCommandContext& context, const std::string& RootPath,
                           const std::string& Source, const std::string& Params) const;
  // The path the task names, for showing what a run is at: without the
  // other parameters a command takes. The base: the whole parameter text.
  virtual std::string ShownPath(const std::string& Params) const;
};

// The path a task of the command registered under `name` shows (see
// TzeCommand::ShownPath); an unknown command's text whole.
std::string ShownTaskPath(const std::string& name, const std::string& params);

// Adds `command` under `name` (replacing an entry of the same name, ignoring
// case). The object must outlive every use of the registry.
void RegisterCommand(std::string_view name, const TzeCommand& command);
// The command registered under `name`, ignoring case; raises
// "Class %s not found".
const TzeCommand& FindCommand(std::string_view name);

}  // namespace zelmora
