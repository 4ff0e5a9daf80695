// Task sinks that turn planned tasks into the task list text of
// TaskListToXML piece by piece: one that only measures it, and one that
// writes it into a buffer the caller empties whenever it grows past a bound.
// One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tools/sync-server/task_planner.h"

namespace zelmora {

// The number of tasks and the size of the whole text for them.
class TaskListSize : public TaskSink {
 public:
  void Add(std::string_view command, std::string_view param) override;
  uint64_t Tasks() const { return tasks_; }
  uint64_t Bytes() const { return bytes_; }

 private:
  std::string element_;
  uint64_t tasks_ = 0;
  uint64_t bytes_ = kTaskListStart.size() + kTaskListEnd.size();
};

// Appends "<xml>" at once, each task's element as it comes and, with End(),
// the end tag; calls `flush` whenever `out` holds kFlushBytes or more.
class TaskListText : public TaskSink {
 public:
  static constexpr size_t kFlushBytes = 256 * 1024;
  TaskListText(std::string& out, std::function<void()> flush);
  void Add(std::string_view command, std::string_view param) override;
  void End();

 private:
  std::string& out_;
  std::function<void()> flush_;
};

}  // namespace zelmora
