// Sends the "GetFile" lines of the tasks ahead of the cursor before their
// turn, over the run's connection. The protocol asks for one file at a time
// and the server answers in order; waiting for each answer before asking for
// the next costs a full round trip per file, with the server idle while this
// side writes a file and this side idle while the server reads one. With a
// window of requests on the wire both ends work at once, and the server
// answers a batch of requests with a few writes.
//
// The lines sent are exactly the ones the tasks send when they execute, in
// the same order; the window is refilled in one write once half of it has
// been used. Lines ahead of a failing task are never read: the failure ends
// the run and its connection, so planning stops at a task that would fail
// before its fetch (FetchLine raises) and asks for nothing from there on.
// Such a check looks at the disk now, so a task whose check a deletion
// planned before it (not yet executed) may overturn is planned only once
// that deletion has run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/tcp_client.h"

namespace zelmora {

class TTaskList;
struct TzeCommandContext;

class TFetchAhead {
 public:
  // Requests on the wire at most; bytes of request lines ahead at most (kept
  // well below what the socket buffers hold, so that writing them can never
  // wait for a server that is itself busy writing a large file).
  static constexpr size_t kMaxRequests = 128;
  static constexpr size_t kMaxBytes = 16 * 1024;
  // Tasks planned ahead of the cursor at most, however few of them fetch:
  // a list read from its text holds the planned ones in memory, and each
  // planned removal is looked at for every task planned after it.
  static constexpr int32_t kMaxTasksAhead = 1024;

  // Lines still ahead from an earlier execution of the list (a failed task
  // executed again on the same connection) are consumed in order by the
  // tasks that sent them; this execution then sends nothing ahead.
  // `context` is what the list lends the tasks (tasks/command_context.h):
  // a fetch is planned against the root its task will work below.
  TFetchAhead(const TTaskList& list, const TzeCommandContext& context, TzeTCPClient* client)
      : list_(list),
        context_(context),
        client_(client && client->AheadCount() == 0 ? client : nullptr) {}

  // Called before the task at `cursor` executes.
  void Before(int32_t cursor);

 private:
  // True when a removal planned and not yet executed may touch `target`.
  bool MayBeRemoved(const std::string& target) const;

  struct Removal {
    int32_t Task;
    std::optional<std::string> Target;  // nullopt: anything
  };

  const TTaskList& list_;
  const TzeCommandContext& context_;
  TzeTCPClient* client_;
  int32_t next_ = 0;               // the first task not yet planned
  std::vector<Removal> removals_;  // planned, in task order
};

}  // namespace zelmora
