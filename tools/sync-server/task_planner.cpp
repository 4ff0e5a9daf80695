/*
 * Plans the tasks that bring a client's folder in step with the server's and writes them as XML.
 * Two paired trees go to a Planner, whose five passes walk them and hand each task to a TaskSink.
 * What a pass does hangs on partner, an index into the other side's list or negative for none, so
 * pairing must be finished before the first pass. TDirectory input is first copied into
 * CompactTree form and paired here.
 */
#include "tools/sync-server/task_planner.h"

#include <cmath>
#include <memory>

#include "platform/cp1250.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "snapshot/xml_node.h"
#include "tools/sync-server/compact_tree.h"
#include "tools/sync-server/project_store.h"

namespace zelmora {

namespace {

// A day has 86400 seconds, so times 2 seconds apart give about 2.0 and differ, while rounding
// noise stays far below 0.5. An exact comparison could plan updates for unchanged files.
bool SameSnapshotTime(TDateTime a, TDateTime b) {
  // Snapshot times are whole (even) seconds; half a second absorbs the
  // rounding of the floating-point day count.
  return std::fabs(a - b) * 86400.0 < 0.5;
}

std::string FileParam(const std::string& path, TDateTime time) {
  return QuoteItem(path) + "," + QuoteItem(TLoader::DateTimeToText(time));
}

std::string SubPath(const std::string& path, std::string_view name) {
  std::string sub;
  sub.reserve(path.size() + 1 + name.size());
  sub.append(path).append("\\").append(name);
  return sub;
}

// Needs partner >= 0, since a negative value cast to size_t would become a huge index.
// other_parent must be the partner of the folder's own parent, because the index counts within
// that one list.
const CompactFolder& PartnerOf(const CompactFolder& folder, const CompactFolder& other_parent) {
  return other_parent.folders[static_cast<size_t>(folder.partner)];
}

// Each pass walks the paired trees; the pairing was made once before.
class Planner {
 public:
  explicit Planner(TaskSink& sink) : sink_(sink) {}

  void DeleteFiles(const CompactFolder& client, const CompactFolder& server,
                   const std::string& path) {
    // Files inside a client folder without a partner get no task here: the walk enters paired
    // folders alone, and delete_dir takes those files with their folder.
    for (const CompactFile& file : client.files) {
      if (file.partner < 0) sink_.Add("delete_file", QuoteItem(SubPath(path, file.Name())));
    }
    ForPairedFolders(client, server, path, &Planner::DeleteFiles);
  }

  void DeleteDirectories(const CompactFolder& client, const CompactFolder& server,
                         const std::string& path) {
    for (const CompactFolder& sub : client.folders) {
      // Outermost only: the folder goes with everything in it.
      if (sub.partner < 0) sink_.Add("delete_dir", SubPath(path, sub.Name()));
    }
    ForPairedFolders(client, server, path, &Planner::DeleteDirectories);
  }

  // `client` is nullptr below a folder the client does not have.
  void InsertDirectories(const CompactFolder* client, const CompactFolder& server,
                         const std::string& path) {
    for (const CompactFolder& sub : server.folders) {
      // The task is added before the recursion, so a folder exists before its children are
      // created. Passing nullptr makes everything below a missing folder count as missing too.
      if (!client || sub.partner < 0) {
        std::string sub_path = SubPath(path, sub.Name());
        sink_.Add("insert_dir", sub_path);
        InsertDirectories(nullptr, sub, sub_path);
      } else {
        // With \DOCS on the client and \docs on the server, a missing folder below becomes
        // \DOCS\sub, a path under the folder the client really has.
        const CompactFolder& client_sub = PartnerOf(sub, *client);
        InsertDirectories(&client_sub, sub, SubPath(path, client_sub.Name()));
      }
    }
  }

  void InsertFiles(const CompactFolder* client, const CompactFolder& server,
                   const std::string& path) {
    for (const CompactFile& file : server.files) {
      if (!client || file.partner < 0)
        sink_.Add("insert_file", FileParam(SubPath(path, file.Name()), file.time));
    }
    for (const CompactFolder& sub : server.folders) {
      const CompactFolder* client_sub =
          client && sub.partner >= 0 ? &PartnerOf(sub, *client) : nullptr;
      InsertFiles(client_sub, sub, SubPath(path, client_sub ? client_sub->Name() : sub.Name()));
    }
  }

  void UpdateFiles(const CompactFolder& client, const CompactFolder& server,
                   const std::string& path) {
    for (const CompactFile& file : client.files) {
      if (file.partner < 0) continue;
      // The task carries the server's time, since that is the time of the content the client is to
      // fetch.
      TDateTime time = server.files[static_cast<size_t>(file.partner)].time;
      if (!SameSnapshotTime(file.time, time))
        sink_.Add("update_file", FileParam(SubPath(path, file.Name()), time));
    }
    ForPairedFolders(client, server, path, &Planner::UpdateFiles);
  }

 private:
  using Pass = void (Planner::*)(const CompactFolder&, const CompactFolder&, const std::string&);

  // Recurses through the pass it is given, so a pass handles one folder level and calls this for
  // the next. Folders without a partner end the walk.
  void ForPairedFolders(const CompactFolder& client, const CompactFolder& server,
                        const std::string& path, Pass pass) {
    for (const CompactFolder& sub : client.folders) {
      if (sub.partner >= 0) (this->*pass)(sub, PartnerOf(sub, server), SubPath(path, sub.Name()));
    }
  }

  TaskSink& sink_;
};

class VectorSink : public TaskSink {
 public:
  explicit VectorSink(std::vector<PlannedTask>& out) : out_(out) {}
  void Add(std::string_view command, std::string_view param) override {
    // The views can point into temporaries of the pass, such as the result of QuoteItem, so the
    // texts are copied before the call returns.
    out_.push_back(PlannedTask{std::string(command), std::string(param)});
  }

 private:
  std::vector<PlannedTask>& out_;
};

// Entries keep their index from source to copy, so tasks come out in the order of the TDirectory
// lists.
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
    if (!is_directory && !SameText(child.Name(), "file")) continue;
    int name_index = child.IndexOfChild("name", 0);
    // An entry without a name is skipped together with everything inside it, because the recursion
    // is reached only further down.
    if (name_index < 0) continue;
    const std::string& name = child.Child(name_index)->Text();
    // The streaming reader's rule (snapshot_reader.h): a name no request
    // line could carry, or one that could leave its folder, is no entry.
    if (!IsPlainName(name)) continue;
    int time_index = child.IndexOfChild("datemodified", 0);
    // A missing date gives time 0, so a paired file with a real server time is planned as an
    // update.
    TDateTime time = time_index < 0 ? 0 : TLoader::TextToDateTime(child.Child(time_index)->Text());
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
  // Sets the partner indexes in both trees; the passes need both directions, as deletions start
  // from the client's entries and insertions from the server's.
  PairTrees(client_tree, server_tree);
  std::vector<PlannedTask> tasks;
  VectorSink sink(tasks);
  PlanTasks(client_tree.Root(), server_tree.Root(), sink);
  return tasks;
}

// The order matters when a file became a folder: delete_file \x must free the name before
// insert_dir \x. Folders also come before files, so each new file finds its folder.
void PlanTasks(const CompactFolder& client, const CompactFolder& server, TaskSink& sink) {
  Planner planner(sink);
  planner.DeleteFiles(client, server, "");
  planner.DeleteDirectories(client, server, "");
  planner.InsertDirectories(&client, server, "");
  planner.InsertFiles(&client, server, "");
  planner.UpdateFiles(client, server, "");
}

// For "insert_dir" and "\docs" this appends, with a CR LF before each of the tags task, param and
// closing task, the command followed by its param element.
void AppendTaskXML(std::string& out, std::string_view command, std::string_view param) {
  out += "\r\n<task>";
  AppendXMLEscaped(out, command);
  out += "\r\n<param>";
  AppendXMLEscaped(out, param);
  out += "</param>\r\n</task>";
}

std::string TaskListToXML(const std::vector<PlannedTask>& tasks) {
  // The text ToXML gives for an "xml" element with a "task" element per task
  // holding a "param" element, written straight out: a first sync of a large
  // tree has hundreds of thousands of tasks.
  size_t size = 16;
  // The fixed tags and line ends of a task take 34 bytes, so 40 leaves a little room for escapes.
  // It is an estimate for reserve; longer text still fits by growing.
  for (const PlannedTask& task : tasks) size += task.Command.size() + task.Param.size() + 40;
  std::string out;
  out.reserve(size);
  out += kTaskListStart;
  for (const PlannedTask& task : tasks) AppendTaskXML(out, task.Command, task.Param);
  out += kTaskListEnd;
  return out;
}

void SnapshotToTree(std::string_view snapshot, TDirectory& root) {
  // Cleared before parsing, so an empty snapshot gives an empty tree and entries from an earlier
  // use don't mix with the new ones.
  root.Clear();
  if (snapshot.empty()) return;
  TzeXMLNode xml;
  xml.ParseXML(snapshot);
  AddSnapshotEntries(xml, root);
}

std::string QuoteItem(std::string_view item) {
  bool quote = item.empty();
  for (char c : item) {
    // The cast keeps bytes above 127 from being negative where char is signed; they would
    // otherwise pass as <= 32 and force quotes on names with letters such as č.
    if (c == ',' || c == '"' || static_cast<unsigned char>(c) <= 32) quote = true;
  }
  if (!quote) return std::string(item);
  // For example, say "hi" becomes "say ""hi""", and an empty item becomes a pair of quotes, so it
  // still counts as an item.
  std::string out = "\"";
  for (char c : item) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace zelmora
