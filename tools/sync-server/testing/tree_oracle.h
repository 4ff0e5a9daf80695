// The reference server's plan built the slow, plain way, for its tests: from
// two file trees, into a vector, and the task list as one text; and the
// client's tree read back from its snapshot text. The server itself streams
// all of these (task_planner.h, snapshot_reader.h, task_list_text.h); the
// tests hold the two ways together. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/sync-server/task_planner.h"

namespace zelmora {

class TDirectory;

struct PlannedTask {
  std::string Command;  // "insert_dir", "delete_dir", "insert_file", ...
  std::string Param;    // the task's parameter text
  bool operator==(const PlannedTask&) const = default;
};

std::vector<PlannedTask> PlanTasks(const TDirectory& client, const TDirectory& server);

// The task list XML: a root "xml" with one "task" element per task, holding
// the command name and a "param" child. No tasks give "<xml></xml>".
std::string TaskListToXML(const std::vector<PlannedTask>& tasks);

// Builds the client's tree from its snapshot XML (raises the XML reader's
// errors and "'%s' is not a valid date and time").
void SnapshotToTree(std::string_view snapshot, TDirectory& root);

}  // namespace zelmora
