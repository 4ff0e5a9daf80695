#include "tasks/task_list.h"

#include "platform/cp1250.h"
#include "exchange/run_progress.h"
#include "exchange/tcp_client.h"
#include "snapshot/xml_node.h"
#include "tasks/fetch_ahead.h"
#include "tasks/file_times.h"
#include "tasks/project_root.h"

namespace zelmora {

void TBaseTask::Execute() {
  FindCommand(command_name_).Execute(task_list_->RootPath(), task_list_->Source(), params_);
}

void TTaskList::Add(TBaseTask* task) {
  items_.emplace_back(task);
  task->task_list_ = this;
}

void TTaskList::Clear() {
  items_.clear();
  cursor_ = 0;
}

TBaseTask* TTaskList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

void TTaskList::LoadFromXML(std::string_view text) {
  Clear();
  if (text.empty()) return;
  TzeXMLNode root;
  root.ParseXML(text);
  for (int i = 0; i < root.ChildCount(); ++i) {
    const TzeXMLNode* element = root.Child(i);
    if (!SameText(element->Name(), "task")) continue;
    auto* task = new TBaseTask;
    Add(task);
    task->SetCommandName(element->Text());
    for (int j = 0; j < element->ChildCount(); ++j) {
      const TzeXMLNode* param = element->Child(j);
      if (SameText(param->Name(), "param")) task->SetParams(param->Text());
    }
  }
}

bool TTaskList::Execute(bool SingleStep) {
  // Every task works below one descriptor of the root (the run's, when it
  // opened one for this root already).
  TProjectRootScope root(root_path_, ProjectRoot(root_path_));
  // Files written by the tasks get their times only after their contents are
  // on disk; the batch does that when this call ends, also by an error.
  TFileTimeBatch batch(file_time_zone_ ? *file_time_zone_ : TFileTimeZone::Current());
  // A single step fetches only its own file: requests sent ahead would be
  // answered before whatever the caller sends between the steps.
  TFetchAhead ahead(*this, SingleStep ? nullptr : ActiveTCPClient.load());
  bool result = false;
  while (cursor_ < Count()) {
    TBaseTask& task = *items_[static_cast<size_t>(cursor_)];
    if (progress_) progress_->TaskStarting(task.CommandName(), task.Params());
    ahead.Before(cursor_);
    task.Execute();
    if (progress_) progress_->TaskDone();
    result = true;
    ++cursor_;
    if (SingleStep) break;
  }
  // The batch makes the files durable as this call returns.
  if (progress_) progress_->SetPhase(TzeRunPhase::Flushing);
  return result;
}

}  // namespace zelmora
