#include "tasks/fetch_ahead.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/tcp_client.h"
#include "tasks/command_context.h"
#include "tasks/task_list.h"

namespace zelmora {

size_t TFetchAhead::Window(const Link& link, int64_t tasks_left) {
  size_t window = kMinRequests;
  if (link.RoundTrip.count() > 0 && link.BytesPerSecond > 0 && link.BytesPerReply > 0) {
    const double seconds = std::chrono::duration<double>(link.RoundTrip).count();
    const double wanted = std::ceil(4 * link.BytesPerSecond * seconds / link.BytesPerReply);
    window = wanted >= static_cast<double>(kMaxRequests)
                 ? kMaxRequests
                 : std::max(kMinRequests, static_cast<size_t>(wanted));
  }
  return static_cast<size_t>(std::clamp<int64_t>(tasks_left, 0, static_cast<int64_t>(window)));
}

TFetchAhead::TFetchAhead(const TTaskList& list, const TzeCommandContext& context,
                         TzeTCPClient* client)
    : list_(list),
      context_(context),
      client_(client && client->AheadCount() == 0 ? client : nullptr) {
  if (!client_) return;
  mark_time_ = TzeTCPClient::Clock::now();
  mark_bytes_ = first_bytes_ = client_->ReceivedBytes();
  first_replies_ = client_->AheadRepliesRead();
}

TFetchAhead::Link TFetchAhead::Measure() {
  Link link;
  link.RoundTrip = client_->RoundTrip();
  const uint64_t received = client_->ReceivedBytes();
  const uint64_t replies = client_->AheadRepliesRead() - first_replies_;
  if (replies > 0) link.BytesPerReply = static_cast<double>(received - first_bytes_) / replies;
  const auto now = TzeTCPClient::Clock::now();
  const auto span = now - mark_time_;
  if (span >=
      std::max<TzeTCPClient::Clock::duration>(link.RoundTrip, std::chrono::milliseconds(5))) {
    rate_ =
        static_cast<double>(received - mark_bytes_) / std::chrono::duration<double>(span).count();
    mark_time_ = now;
    mark_bytes_ = received;
  }
  link.BytesPerSecond = rate_;
  return link;
}

void TFetchAhead::Before(int32_t cursor) {
  if (!client_ || !client_->Connected()) return;
  // Whatever the socket has room for now goes out first.
  client_->FlushAhead();
  if (next_ < cursor) next_ = cursor;
  ForgetRemovalsBefore(cursor);
  // Refill only when half the window (its count or its bytes) is used, so
  // that a run of small files costs one write per batch rather than one per
  // file; the link is measured then. The tasks left bound what is planned,
  // not when.
  if (client_->AheadCount() > window_ / 2 || client_->AheadBytes() > kMaxBytes / 2) return;
  window_ = Window(Measure(), INT64_MAX);
  const size_t window = std::min<size_t>(window_, static_cast<size_t>(list_.Count() - cursor));
  size_t count = client_->AheadCount();
  size_t bytes = client_->AheadBytes();
  std::vector<std::string> lines;
  while (next_ < list_.Count() && count < window && next_ - cursor < kMaxTasksAhead) {
    const TBaseTask* task = list_.Items(next_);
    TzeTaskPlan plan;
    try {
      plan = FindCommand(task->CommandName())
                 .Plan(context_, list_.RootPath(), list_.Source(), task->Params());
    } catch (const std::exception&) {
      break;  // the task fails before its fetch; nothing from here on is asked for
    }
    // What the plan found on the disk may be gone by the task's turn.
    if (!plan.Checked.empty() && MayBeRemoved(plan.Checked)) break;
    std::string& line = plan.FetchLine;
    if (!line.empty()) {
      if (bytes + line.size() > kMaxBytes && count > 0) break;
      bytes += line.size();
      ++count;
      lines.push_back(std::move(line));
    }
    if (!plan.Removes) {
      ++removes_anything_;
      removals_.push_back({next_, std::nullopt});
    } else if (!plan.Removes->empty()) {
      ++removed_targets_[*plan.Removes];
      removals_.push_back({next_, std::move(plan.Removes)});
    }
    ++next_;
  }
  client_->SendAhead(lines);
}

void TFetchAhead::ForgetRemovalsBefore(int32_t cursor) {
  while (!removals_.empty() && removals_.front().Task < cursor) {
    const Removal& r = removals_.front();
    if (!r.Target) {
      --removes_anything_;
    } else if (auto at = removed_targets_.find(*r.Target); --at->second == 0) {
      removed_targets_.erase(at);
    }
    removals_.pop_front();
  }
}

bool TFetchAhead::MayBeRemoved(const std::string& target) const {
  if (removes_anything_ > 0) return true;
  if (removed_targets_.empty()) return false;
  // The target itself or any folder on its way.
  for (size_t end = target.find('/'); end != std::string::npos; end = target.find('/', end + 1))
    if (removed_targets_.contains(target.substr(0, end))) return true;
  return removed_targets_.contains(target);
}

}  // namespace zelmora
