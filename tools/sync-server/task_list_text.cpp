/*
 * Measures or writes the task list text through the same AppendTaskXML, so both sinks agree byte
 * for byte; text below kFlushBytes, and the end tag, stays in the buffer for the caller.
 */
#include "tools/sync-server/task_list_text.h"

namespace zelmora {

void TaskListSize::Add(std::string_view command, std::string_view param) {
  element_.clear();
  AppendTaskXML(element_, command, param);
  bytes_ += element_.size();
  ++tasks_;
}

TaskListText::TaskListText(std::string& out, std::function<void()> flush)
    : out_(out), flush_(std::move(flush)) {
  out_.append(kTaskListStart);
}

void TaskListText::Add(std::string_view command, std::string_view param) {
  AppendTaskXML(out_, command, param);
  if (out_.size() >= kFlushBytes) flush_();
}

void TaskListText::End() { out_.append(kTaskListEnd); }

}  // namespace zelmora
