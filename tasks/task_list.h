// The task list the server sends for a project: an ordered list of tasks,
// each naming a registered command and carrying one parameter text, executed
// from a cursor against a root folder and a content source. Created, loaded,
// executed and destroyed by the synchronisation run's thread. The list holds
// what its tasks share: the root folder opened for its root path and, while
// it executes, the batch of file times; it lends both to each command it
// executes (tasks/command_context.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_time_zone.h"
#include "platform/root_folder.h"
#include "tasks/command.h"
#include "tasks/command_context.h"

namespace zelmora {

class TTaskList;
class TTaskListText;
class TTaskSource;
class TzeRunProgress;

class TBaseTask {
 public:
  TBaseTask() = default;
  virtual ~TBaseTask() = default;
  TBaseTask(const TBaseTask&) = delete;
  TBaseTask& operator=(const TBaseTask&) = delete;

  TTaskList* TaskList() const { return task_list_; }
  const std::string& CommandName() const { return command_name_; }
  const std::string& Params() const { return params_; }
  void SetCommandName(std::string name) { command_name_ = std::move(name); }
  void SetParams(std::string params) { params_ = std::move(params); }

  // Finds the command registered under CommandName and executes it with the
  // list's RootPath and Source and this task's Params; while the list
  // executes, with the root folder and the batch of file times it holds.
  virtual void Execute();

 private:
  friend class TTaskList;
  TTaskList* task_list_ = nullptr;  // the owning list
  std::string command_name_;
  std::string params_;
};

class TTaskList {
 public:
  TTaskList();
  ~TTaskList();
  TTaskList(const TTaskList&) = delete;
  TTaskList& operator=(const TTaskList&) = delete;

  // Appends the task and takes ownership of it (a list loaded with Load is
  // read whole first).
  void Add(TBaseTask* task);
  // Destroys all tasks; the cursor goes back to 0.
  void Clear();
  int32_t Count() const { return count_; }
  // The task at 0 .. Count()-1; nullptr outside. For a list loaded with Load
  // the task is read from its text when asked for; the pointer holds until
  // the task after it has executed.
  TBaseTask* Items(int32_t index) const;

  int32_t Cursor() const { return cursor_; }
  void Reset() { cursor_ = 0; }

  const std::string& RootPath() const { return root_path_; }
  const std::string& Source() const { return source_; }
  // Drops the root folder set for the path before.
  void SetRootPath(std::string path) {
    root_path_ = std::move(path);
    root_.reset();
  }
  // The root folder the caller opened for RootPath (a run opens its
  // project's before the scan), so that the tasks work below the folder the
  // path led to then. Without one, Execute opens RootPath when it begins.
  void SetRoot(std::shared_ptr<const RootFolder> root) { root_ = std::move(root); }
  void SetSource(std::string source) { source_ = std::move(source); }
  // The zone that received times are set by (platform/file_time_zone.h): a
  // run sets its own; unset, that of the moment Execute is called.
  void SetFileTimeZone(TFileTimeZone zone) { file_time_zone_ = zone; }
  // Told of every task started and done, and of the flush at the end; none
  // by default.
  void SetProgress(TzeRunProgress* progress) { progress_ = progress; }
  // Gets what a command reports without failing (tasks/command_context.h);
  // none by default.
  void SetNotice(TzeCommandNotice notice) { notice_ = std::move(notice); }

  // Replaces the tasks by the "task" children of the text's root element
  // (names compared ignoring case; the last "param" child gives Params). An
  // empty text gives an empty list. Raises the XML reader's errors, leaving
  // the list empty. The cursor goes back to 0.
  void LoadFromXML(std::string_view text);
  // Replaces the tasks by those of a received text that was checked while it
  // arrived (tasks/task_stream.h): raises the parser's error, leaving the
  // list empty, or counts the tasks. They are then read from the text one at
  // a time as Execute (or Items) reaches them; only those from the cursor
  // to the last one planned ahead are held. The cursor goes back to 0.
  void Load(std::unique_ptr<TTaskListText> text);

  // Executes tasks from Cursor on (one when SingleStep); true when at least
  // one ran. Every task works below one descriptor of RootPath's folder (the
  // one SetRoot gave, else one opened now). A failing task's error passes on
  // at once and Cursor stays on it.
  // When the call ends, normally or by an error, the files written during it
  // are made durable and then get their modification times (see
  // tasks/file_times.h). Unless SingleStep, the fetches of the tasks ahead
  // are sent before their turn (tasks/fetch_ahead.h).
  bool Execute(bool SingleStep);

 private:
  friend class TBaseTask;  // executes its command with executing_
  // Appends a task read from the source to the window.
  void ReadOne() const;
  // Forgets the tasks before `index` of a loaded list.
  void Release(int32_t index);

  // Tasks first_ .. first_ + window_.size() - 1: all of them, unless they
  // come from a source, which gives the others when they are asked for.
  mutable std::deque<std::unique_ptr<TBaseTask>> window_;
  mutable int32_t first_ = 0;
  mutable std::unique_ptr<TTaskSource> text_source_;
  int32_t count_ = 0;
  int32_t cursor_ = 0;
  std::string root_path_;
  std::shared_ptr<const RootFolder> root_;
  // What the tasks of the Execute call under way work with; null outside it.
  const TzeCommandContext* executing_ = nullptr;
  std::string source_;
  std::optional<TFileTimeZone> file_time_zone_;
  TzeRunProgress* progress_ = nullptr;
  TzeCommandNotice notice_;
};

}  // namespace zelmora
