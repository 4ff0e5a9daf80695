#include "tasks/fetch_ahead.h"

#include <string>
#include <vector>

#include "exchange/tcp_client.h"
#include "tasks/command_context.h"
#include "tasks/task_list.h"

namespace zelmora {

void TFetchAhead::Before(int32_t cursor) {
  if (!client_ || !client_->Connected()) return;
  if (next_ < cursor) next_ = cursor;
  std::erase_if(removals_, [cursor](const Removal& r) { return r.Task < cursor; });
  // Refill only when half the window is used, so that a run of small files
  // costs one write per batch rather than one per file.
  if (client_->AheadCount() > kMaxRequests / 2) return;
  size_t count = client_->AheadCount();
  size_t bytes = client_->AheadBytes();
  std::vector<std::string> lines;
  while (next_ < list_.Count() && count < kMaxRequests && next_ - cursor < kMaxTasksAhead) {
    const TBaseTask* task = list_.Items(next_);
    std::string line;
    try {
      const TzeCommand& command = FindCommand(task->CommandName());
      std::string checked = command.CheckedTarget(list_.RootPath(), task->Params());
      // What the check finds now may be gone by the task's turn.
      if (!checked.empty() && MayBeRemoved(checked)) break;
      line = command.FetchLine(context_, list_.RootPath(), list_.Source(), task->Params());
      std::optional<std::string> removed = command.RemovalTarget(list_.RootPath(), task->Params());
      if (!removed || !removed->empty()) removals_.push_back({next_, std::move(removed)});
    } catch (const std::exception&) {
      break;  // the task fails before its fetch; nothing from here on is asked for
    }
    if (!line.empty()) {
      if (bytes + line.size() > kMaxBytes && count > 0) break;
      bytes += line.size();
      ++count;
      lines.push_back(std::move(line));
    }
    ++next_;
  }
  client_->SendAhead(lines);
}

bool TFetchAhead::MayBeRemoved(const std::string& target) const {
  for (const Removal& r : removals_) {
    if (!r.Target) return true;
    const std::string& removed = *r.Target;
    if (target.starts_with(removed) &&
        (target.size() == removed.size() || target[removed.size()] == '/'))
      return true;
  }
  return false;
}

}  // namespace zelmora
