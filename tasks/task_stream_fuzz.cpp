// Fuzz target: tasks read without a tree. For any text, fed in two pieces
// cut where the first byte says, the reader finds the tasks that a walk over
// the parsed tree finds, or fails with the parser's message, and its check
// pass counts as many tasks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "tasks/task_stream.h"
#include "xml/xml_node.h"
#include "xml/xml_reader.h"

namespace {

bool IsBoundError(const std::string& error) {
  using namespace zelmora;
  const std::string text = XMLTextLengthError(kOutsideXMLBounds, "");
  const size_t gap = text.find("  ") + 1;  // where the element's name goes
  return error == XMLDepthError(kOutsideXMLBounds) ||
         error == XMLNameLengthError(kOutsideXMLBounds) ||
         (error.size() > text.size() && error.starts_with(text.substr(0, gap)) &&
          error.ends_with(text.substr(gap)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelmora;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = data[0] % (text.size() + 1);

  std::string tree_error;
  std::vector<std::string> tree_tasks;
  TzeXMLNode root;
  try {
    root.ParseXML(text);
    for (int i = 0; i < root.ChildCount(); ++i) {
      const TzeXMLNode* task = root.Child(i);
      if (!SameText(task->Name(), "task")) continue;
      std::string params;
      for (int j = 0; j < task->ChildCount(); ++j)
        if (SameText(task->Child(j)->Name(), "param")) params = task->Child(j)->Text();
      tree_tasks.push_back(task->Text() + '\0' + params);
    }
  } catch (const Exception& e) {
    tree_error = e.Message();
  }

  std::string error;
  std::vector<std::string> tasks;
  TTaskListReader reader(true), check(false);
  try {
    for (std::string_view piece : {text.substr(0, cut), text.substr(cut)}) {
      reader.Feed(piece);
      check.Feed(piece);
    }
    reader.Finish();
    check.Finish();
    for (TTaskData task; reader.Next(task);) tasks.push_back(task.CommandName + '\0' + task.Params);
    if (check.Count() != static_cast<int32_t>(tasks.size())) std::abort();
  } catch (const Exception& e) {
    error = e.Message();
  }
  // The reader holds a server's list to its bounds, which the tree parser
  // does not have: past one it fails with that bound's message instead, and
  // no text shorter than the smallest way past one (65 nested tags of two
  // bytes or more) can.
  if (IsBoundError(error)) {
    if (text.size() < 65 * 2) std::abort();
    return 0;
  }
  if (error != tree_error) std::abort();
  if (error.empty() && tasks != tree_tasks) std::abort();
  return 0;
}
