// A task list read without a tree of it: the parser's rules
// (xml/xml_reader.h) applied as the text comes, finding the same tasks
// in the same order as a walk over the parsed tree does (the "task"
// children of the outermost element, names ignoring case; its text is the
// command name, the text of its last "param" child the parameters). A run
// receives the list into a spool, checked and counted as it arrives, and
// then reads the tasks back one at a time while it executes them (see
// TTaskList::Load). One object, one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/tcp_client.h"
#include "platform/spool.h"
#include "xml/xml_reader.h"

namespace zelmora {

struct TTaskData {
  std::string CommandName;
  std::string Params;
};

// Reads the tasks of a text fed in pieces. The text comes from a server: it
// is held to kOutsideXMLBounds, and so is the text a task gathers over
// several runs, so that what is read stays within them whatever is sent.
class TTaskListReader {
 public:
  // Without `collect` only the tasks are counted and the text is checked;
  // nothing of their texts is kept past the task being read.
  explicit TTaskListReader(bool collect);
  TTaskListReader(const TTaskListReader&) = delete;
  TTaskListReader& operator=(const TTaskListReader&) = delete;

  // Raises the parser's error at the first fault, or its message for a text
  // past the bounds; not to be fed again then.
  void Feed(std::string_view piece);
  // The end of the text: a task still open is complete as it stands.
  void Finish();
  // Tasks begun so far.
  int32_t Count() const { return builder_.count; }
  // The next complete task, in order; false when none is complete yet.
  bool Next(TTaskData& task);

 private:
  struct Builder {
    bool collect;
    std::vector<std::string> open;  // names of the open elements, outermost first
    int32_t count = 0;
    // The task being read (the open child of the outermost element), and
    // whether the innermost open element is one of its "param" children.
    std::optional<TTaskData> task;
    bool in_param = false;
    std::string param;
    std::deque<TTaskData> done;

    bool HasCurrent() const { return !open.empty(); }
    std::string_view CurrentName() const { return open.back(); }
    void Open(std::string_view name);
    void Empty(std::string_view name);
    void Close();
    bool WantsText() const { return task && (open.size() == 2 || in_param); }
    void Text(std::string_view raw);
    void EndParam();
    void EndTask();
  };

  Builder builder_;
  TXMLReader<Builder> reader_{builder_, kOutsideXMLBounds};
};

// Where a run receives a task list: the bytes go to a spool and through the
// check as they come, so that a list that is not well formed fails with the
// parser's message, and the number of tasks is known, before any task runs.
// A failed check is kept until the last byte has been received, so that the
// conversation fails as it always has when the bytes stop short.
class TTaskListText : public TzeOutputStream {
 public:
  explicit TTaskListText(size_t threshold = Spool::kDefaultThreshold, std::string folder = {});
  void Write(const char* data, size_t size) override;
  // After the last byte: raises the parser's error of a text that is not
  // well formed; otherwise returns the number of tasks.
  int32_t Check();
  Spool& Bytes() { return spool_; }

 private:
  Spool spool_;
  TTaskListReader check_{false};
  std::optional<std::string> error_;
};

// Reads the tasks of a checked text back from its spool, one at a time.
class TTaskSource {
 public:
  explicit TTaskSource(std::unique_ptr<TTaskListText> text);
  // The next task in order; false after the last.
  bool Next(TTaskData& task);
  // Starts again at the first task.
  void Rewind();

 private:
  std::unique_ptr<TTaskListText> text_;
  std::unique_ptr<TTaskListReader> reader_;
  uint64_t offset_ = 0;  // bytes of the spool fed so far
  bool finished_ = false;
};

}  // namespace zelmora
