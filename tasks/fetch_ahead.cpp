#include "tasks/fetch_ahead.h"

#include <string>
#include <vector>

#include "exchange/tcp_client.h"
#include "tasks/task_list.h"

namespace zelmora {

void TFetchAhead::Before(int32_t cursor) {
  if (!client_ || !client_->Connected()) return;
  if (next_ < cursor) next_ = cursor;
  // Refill only when half the window is used, so that a run of small files
  // costs one write per batch rather than one per file.
  if (client_->AheadCount() > kMaxRequests / 2) return;
  size_t count = client_->AheadCount();
  size_t bytes = client_->AheadBytes();
  std::vector<std::string> lines;
  while (next_ < list_.Count() && count < kMaxRequests) {
    const TBaseTask* task = list_.Items(next_);
    std::string line;
    try {
      line = FindCommand(task->CommandName())
                 .FetchLine(list_.RootPath(), list_.Source(), task->Params());
    } catch (const std::exception&) {
      break;  // the task fails when it runs; nothing beyond it is asked for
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

}  // namespace zelmora
