#include "tasks/task_list.h"

#include <stdexcept>

#include "exchange/run_progress.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "tasks/command_context.h"
#include "tasks/fetch_ahead.h"
#include "tasks/file_times.h"
#include "tasks/open_project_root.h"
#include "tasks/task_stream.h"

namespace zelmora {

void TBaseTask::Execute() {
  const TzeCommand& command = FindCommand(command_name_);
  if (const TzeCommandContext* context = task_list_->executing_)
    command.Execute(*context, task_list_->RootPath(), task_list_->Source(), params_);
  else
    command.Execute(task_list_->RootPath(), task_list_->Source(), params_);
}

TTaskList::TTaskList() = default;
TTaskList::~TTaskList() = default;

void TTaskList::Add(TBaseTask* task) {
  std::unique_ptr<TBaseTask> owned(task);
  if (text_source_) {
    // Read whole: the new task follows the last one of the text.
    if (first_ > 0) {
      text_source_->Rewind();
      window_.clear();
      first_ = 0;
    }
    while (static_cast<int32_t>(window_.size()) < count_) ReadOne();
    text_source_.reset();
  }
  window_.push_back(std::move(owned));
  task->task_list_ = this;
  ++count_;
}

void TTaskList::Clear() {
  window_.clear();
  first_ = 0;
  text_source_.reset();
  count_ = 0;
  cursor_ = 0;
}

TBaseTask* TTaskList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  if (index < first_) {
    // Behind what is held: read the text again from its start.
    text_source_->Rewind();
    window_.clear();
    first_ = 0;
  }
  while (first_ + static_cast<int32_t>(window_.size()) <= index) ReadOne();
  return window_[static_cast<size_t>(index - first_)].get();
}

void TTaskList::ReadOne() const {
  TTaskData data;
  // The check counted the tasks by the same rules that read them.
  if (!text_source_->Next(data)) throw std::logic_error("task list shorter than its count");
  auto task = std::make_unique<TBaseTask>();
  task->task_list_ = const_cast<TTaskList*>(this);
  task->SetCommandName(std::move(data.CommandName));
  task->SetParams(std::move(data.Params));
  window_.push_back(std::move(task));
}

void TTaskList::Release(int32_t index) {
  if (!text_source_) return;
  while (first_ < index && !window_.empty()) {
    window_.pop_front();
    ++first_;
  }
}

void TTaskList::LoadFromXML(std::string_view text) {
  Clear();
  // Read in pieces, so that the texts of the tasks read so far and those
  // still waiting in the reader are never held twice over.
  constexpr size_t kPiece = 64 * 1024;
  TTaskListReader reader(true);
  TTaskData data;
  auto take = [&] {
    while (reader.Next(data)) {
      auto* task = new TBaseTask;
      Add(task);
      task->SetCommandName(std::move(data.CommandName));
      task->SetParams(std::move(data.Params));
    }
  };
  try {
    for (size_t at = 0; at < text.size(); at += kPiece) {
      reader.Feed(text.substr(at, kPiece));
      take();
    }
    reader.Finish();
    take();
  } catch (...) {
    Clear();
    throw;
  }
}

void TTaskList::Load(std::unique_ptr<TTaskListText> text) {
  Clear();
  const int32_t count = text->Check();
  text_source_ = std::make_unique<TTaskSource>(std::move(text));
  count_ = count;
}

bool TTaskList::Execute(bool SingleStep) {
  // Files written by the tasks get their times only after their contents are
  // on disk; the batch does that when this call ends, also by an error.
  TFileTimeBatch batch(file_time_zone_ ? *file_time_zone_ : TFileTimeZone::Current());
  // Every task works below one descriptor of the root (the run's, when it
  // opened one).
  const TzeCommandContext context{root_ ? root_ : OpenProjectRoot(root_path_), batch, &notice_};
  struct Lent {
    explicit Lent(TTaskList& list, const TzeCommandContext& context) : list_(list) {
      list_.executing_ = &context;
    }
    ~Lent() { list_.executing_ = nullptr; }
    TTaskList& list_;
  } lent(*this, context);
  // A single step fetches only its own file: requests sent ahead would be
  // answered before whatever the caller sends between the steps.
  TFetchAhead ahead(*this, context, SingleStep ? nullptr : ActiveTCPClient.load());
  if (progress_) progress_->SetPathShower(&ShownTaskPath);
  bool result = false;
  while (cursor_ < Count()) {
    TBaseTask& task = *Items(cursor_);
    if (progress_) progress_->TaskStarting(task.CommandName(), task.Params());
    ahead.Before(cursor_);
    task.Execute();
    if (progress_) progress_->TaskDone();
    result = true;
    ++cursor_;
    Release(cursor_);
    if (SingleStep) break;
  }
  // The batch makes the files durable as this call returns.
  if (progress_) progress_->SetPhase(TzeRunPhase::Flushing);
  return result;
}

}  // namespace zelmora
