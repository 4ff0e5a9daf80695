/*
 * Builds plans, task lists and client trees in one piece in memory, as a yardstick for the
 * streaming code. PlanTasks copies two TDirectory trees into CompactTree form, pairs them and
 * collects the tasks in a vector; SnapshotToTree supplies a client tree from text and
 * TaskListToXML turns the vector into text. Pairing, the passes and the XML of a single task come
 * from the shared code, so those parts aren't checked independently here.
 */
#include "tools/sync-server/testing/tree_oracle.h"

#include "platform/cp1250.h"
#include "snapshot/entry_time.h"
#include "snapshot/file_tree.h"
#include "tools/sync-server/compact_tree.h"
#include "tools/sync-server/project_store.h"
#include "xml/xml_node.h"

namespace zelmora {

namespace {

class VectorSink : public TaskSink {
 public:
  explicit VectorSink(std::vector<PlannedTask>& out) : out_(out) {}
  void Add(std::string_view command, std::string_view param) override {
    // Copies both texts, because the views are meant for the length of the call and the vector
    // outlives it.
    out_.push_back(PlannedTask{std::string(command), std::string(param)});
  }

 private:
  std::vector<PlannedTask>& out_;
};

// Child i of the source becomes child i of the copy, so the order of the lists, and with it the
// order of the tasks, is preserved.
void CopyTree(const TDirectory& from, CompactFolder& to, CompactTree& tree) {
  to.folders.resize(static_cast<size_t>(from.DirectoryCount()));
  for (int32_t i = 0; i < from.DirectoryCount(); ++i) {
    const TDirectory& sub = *from.Directory(i);
    CompactFolder& copy = to.folders[static_cast<size_t>(i)];
    tree.Name(copy, sub.Name());
    copy.time = sub.DateModified();
    CopyTree(sub, copy, tree);
  }
  to.files.resize(static_cast<size_t>(from.FileCount()));
  for (int32_t i = 0; i < from.FileCount(); ++i) {
    tree.Name(to.files[static_cast<size_t>(i)], from.File(i)->Name());
    to.files[static_cast<size_t>(i)].time = from.File(i)->DateModified();
  }
}

void AddSnapshotEntries(const TzeXMLNode& node, TDirectory& directory) {
  for (int k = 0; k < node.ChildCount(); ++k) {
    const TzeXMLNode& child = *node.Child(k);
    bool is_directory = SameText(child.Name(), "directory");
    // Other elements are passed over, which includes the name and datemodified children of the
    // folder being read.
    if (!is_directory && !SameText(child.Name(), "file")) continue;
    int name_index = child.IndexOfChild("name", 0);
    if (name_index < 0) continue;
    const std::string& name = child.Child(name_index)->Text();
    // The streaming reader's rule (snapshot_reader.h): a name no request
    // line could carry, or one that could leave its folder, is no entry.
    if (!IsPlainName(name)) continue;
    int time_index = child.IndexOfChild("datemodified", 0);
    // Without a datemodified element the time is 0; text that is no date raises from here, leaving
    // the entries read so far in the tree.
    TDateTime time = time_index < 0 ? 0 : TextToDateTime(child.Child(time_index)->Text());
    if (is_directory) {
      auto* sub = new TDirectory(&directory);
      sub->SetName(name);
      sub->SetDateModified(time);
      AddSnapshotEntries(child, *sub);
    } else {
      auto* file = new TFile(&directory);
      file->SetName(name);
      file->SetDateModified(time);
    }
  }
}

}  // namespace

std::vector<PlannedTask> PlanTasks(const TDirectory& client, const TDirectory& server) {
  CompactTree client_tree, server_tree;
  CopyTree(client, client_tree.Root(), client_tree);
  CopyTree(server, server_tree.Root(), server_tree);
  // Must come before the planning call, which reads the partner indexes set here.
  PairTrees(client_tree, server_tree);
  std::vector<PlannedTask> tasks;
  VectorSink sink(tasks);
  PlanTasks(client_tree.Root(), server_tree.Root(), sink);
  return tasks;
}

std::string TaskListToXML(const std::vector<PlannedTask>& tasks) {
  // The text ToXML gives for an "xml" element with a "task" element per task
  // holding a "param" element, written straight out: a first sync of a large
  // tree has hundreds of thousands of tasks.
  size_t size = 16;
  // Start and end tags need 13 bytes of the 16, and a task's fixed text 34 of the 40; the rest is
  // slack for escaped characters.
  for (const PlannedTask& task : tasks) size += task.Command.size() + task.Param.size() + 40;
  std::string out;
  out.reserve(size);
  out += kTaskListStart;
  for (const PlannedTask& task : tasks) AppendTaskXML(out, task.Command, task.Param);
  out += kTaskListEnd;
  return out;
}

void SnapshotToTree(std::string_view snapshot, TDirectory& root) {
  // Runs before the parser can raise, so a snapshot that is no XML leaves an empty tree and not
  // the previous one.
  root.Clear();
  if (snapshot.empty()) return;
  TzeXMLNode xml;
  xml.ParseXML(snapshot);
  AddSnapshotEntries(xml, root);
}

}  // namespace zelmora
