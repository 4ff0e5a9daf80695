// The reference server's comparison of a client's snapshot with the server's
// copy of a project: the ordered task list that brings the client's folder in
// step. Order: deletions first (files, then folders, outermost only), then
// missing folders parent-first, then new files with their time, then files
// whose time differs. Names are matched one to one, an exact name first and
// then ignoring letter case (Windows-1250 rules); paths of matched folders
// keep the client's spelling, so every path names what is on the client's
// disk. Pure functions of their input; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

struct CompactFolder;

// Receives the planned tasks one at a time, in order.
class TaskSink {
 public:
  virtual ~TaskSink() = default;
  virtual void Add(std::string_view command, std::string_view param) = 0;
};

// The same plan for the roots of two trees that PairTrees has paired
// (compact_tree.h), handed to the sink as it is made.
void PlanTasks(const CompactFolder& client, const CompactFolder& server, TaskSink& sink);

// Appends the element TaskListToXML writes for one task (CR LF first); the
// whole list is "<xml>", these elements, then kTaskListEnd.
void AppendTaskXML(std::string& out, std::string_view command, std::string_view param);
inline constexpr std::string_view kTaskListStart = "<xml>";
inline constexpr std::string_view kTaskListEnd = "\r\n</xml>";

// One item of a file command's parameter text: quoted (with inner quotes
// doubled) when it holds a comma, a quote or a character 0..32.
std::string QuoteItem(std::string_view item);

}  // namespace zelmora
