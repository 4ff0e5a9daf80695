// Sends the "GetFile" lines of the tasks ahead of the cursor before their
// turn, over the run's connection. The protocol asks for one file at a time
// and the server answers in order; waiting for each answer before asking for
// the next costs a full round trip per file, with the server idle while this
// side writes a file and this side idle while the server reads one. With a
// window of requests on the wire both ends work at once, and the server
// answers a batch of requests with a few writes.
//
// The window is sized by the link: enough requests that the replies they
// bring cover four times the bandwidth-delay product measured while the
// list runs (the transport's round trip, the rate at which bytes arrive,
// the bytes a reply has brought on average), so that a distant server is
// never left without a request. Four times: the window is on average three
// quarters full (it is refilled at half), and the rate measured lags a
// round trip behind TCP's own window, which doubles each round trip while
// it opens; so the window grows as fast as the link's does. It stays within
// bounds: at least kMinRequests, at most kMaxRequests and kMaxBytes of
// request text, never beyond the tasks left.
// The requests go out only as the socket takes them without waiting
// (TzeTCPClient::SendAhead), so a server that answers slowly or stops
// reading cannot hold this side in a write.
//
// The lines sent are the ones the tasks' plans name (TzeCommand::Plan), the
// plans Execute then follows, in the same order; the window is refilled
// once half of it has been used. Lines ahead of a failing task are never
// read: the failure ends the run and its connection, and nothing more is
// sent, so planning stops at a task that would fail before its fetch (its
// plan raises) and asks for nothing from there on. A plan looks at the disk
// now, so a task whose check a removal planned before it (not yet executed)
// may overturn is planned only once that removal has run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "exchange/tcp_client.h"

namespace zelmora {

class TTaskList;
struct TzeCommandContext;

class TFetchAhead {
 public:
  // Requests on the wire at least (once there are replies to measure by,
  // and before) and at most.
  static constexpr size_t kMinRequests = 128;
  static constexpr size_t kMaxRequests = 4096;
  // Bytes of request lines ahead at most.
  static constexpr size_t kMaxBytes = 256 * 1024;
  // Tasks planned ahead of the cursor at most, however few of them fetch:
  // a list read from its text holds the planned ones in memory.
  static constexpr int32_t kMaxTasksAhead = 2 * static_cast<int32_t>(kMaxRequests);

  // What the window is sized by.
  struct Link {
    std::chrono::microseconds RoundTrip{0};  // zero: not known yet
    double BytesPerSecond = 0;               // zero: not measured yet
    double BytesPerReply = 0;                // zero: no reply read yet
  };
  // The requests to keep ahead on such a link with `tasks_left` tasks to go.
  static size_t Window(const Link& link, int64_t tasks_left);

  // Lines still ahead from an earlier execution of the list (a failed task
  // executed again on the same connection) are consumed in order by the
  // tasks that sent them; this execution then sends nothing ahead.
  // `context` is what the list lends the tasks (tasks/command_context.h):
  // a fetch is planned against the root its task will work below.
  TFetchAhead(const TTaskList& list, const TzeCommandContext& context, TzeTCPClient* client);

  // Called before the task at `cursor` executes.
  void Before(int32_t cursor);

 private:
  // The link as measured since the list began to execute.
  Link Measure();
  // True when a removal planned and not yet executed may touch `target`.
  bool MayBeRemoved(const std::string& target) const;
  void ForgetRemovalsBefore(int32_t cursor);

  struct Removal {
    int32_t Task;
    std::optional<std::string> Target;  // nullopt: anything
  };

  const TTaskList& list_;
  const TzeCommandContext& context_;
  TzeTCPClient* client_;
  int32_t next_ = 0;  // the first task not yet planned
  // Planned removals in task order, and the same by target.
  std::deque<Removal> removals_;
  std::unordered_map<std::string, int> removed_targets_;
  int removes_anything_ = 0;
  // The rate is measured over at least a round trip.
  TzeTCPClient::Clock::time_point mark_time_;
  uint64_t mark_bytes_ = 0;
  uint64_t first_bytes_ = 0;
  uint64_t first_replies_ = 0;
  double rate_ = 0;
  // The window as last measured, whatever the tasks left.
  size_t window_ = kMinRequests;
};

}  // namespace zelmora
