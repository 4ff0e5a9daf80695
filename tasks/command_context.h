// What a task list lends the commands it executes, for one Execute call: the
// root folder of its RootPath, opened once, so that every task works below
// the folder the path led to when the call began (or, in a run, when the run
// opened it), whatever the path leads to later; and the batch that gives the
// files written their times once their contents are on disk
// (tasks/file_times.h); and where a command reports what it did otherwise
// than asked without failing (a folder removed for good, not trashed): the
// run's event log, or nowhere. Lent for that call, on the thread that makes
// it (the synchronisation run's); a command keeps none of them beyond its
// own Execute. A file command executed outside a list makes a context of
// its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/root_folder.h"
#include "tasks/file_times.h"

namespace zelmora {

// Receives one message (Windows-1250) for the event log.
using TzeCommandNotice = std::function<void(const std::string& message)>;

struct TzeCommandContext {
  std::shared_ptr<const RootFolder> Root;  // never null; check Ok()
  TFileTimeBatch& Times;
  const TzeCommandNotice* Notice = nullptr;  // none: the message goes nowhere

  void Report(const std::string& message) const {
    if (Notice && *Notice) (*Notice)(message);
  }
};

}  // namespace zelmora
