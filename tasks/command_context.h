// What a task list lends the commands it executes, for one Execute call: the
// root folder of its RootPath, opened once, so that every task works below
// the folder the path led to when the call began (or, in a run, when the run
// opened it), whatever the path leads to later; and the batch that gives the
// files written their times once their contents are on disk
// (tasks/file_times.h). Lent for that call, on the thread that makes it (the
// synchronisation run's); a command keeps neither beyond its own Execute. A
// file command executed outside a list makes a context of its own.
#pragma once

#include <memory>

#include "platform/root_folder.h"
#include "tasks/file_times.h"

namespace zelmora {

struct TzeCommandContext {
  std::shared_ptr<const RootFolder> Root;  // never null; check Ok()
  TFileTimeBatch& Times;
};

}  // namespace zelmora
