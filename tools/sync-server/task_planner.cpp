#include "tools/sync-server/task_planner.h"

#include <cmath>
#include <memory>
#include <unordered_map>

#include "platform/cp1250.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "snapshot/xml_node.h"

namespace zelmora {

namespace {

// Which client entry stands for which server entry (-1: none).
struct Matching {
  std::vector<int> client_to_server;
  std::vector<int> server_to_client;
};

template <typename ClientName, typename ServerName>
Matching Match(int client_count, ClientName client_name, int server_count,
               ServerName server_name) {
  Matching m{std::vector<int>(client_count, -1), std::vector<int>(server_count, -1)};
  if (client_count == 0 || server_count == 0) return m;
  // Exact names first, so that "a.txt" and "A.TXT" on a case-sensitive
  // client each find their own partner when the server has both.
  std::unordered_map<std::string_view, int> exact;
  for (int j = server_count - 1; j >= 0; --j) exact[server_name(j)] = j;
  for (int i = 0; i < client_count; ++i) {
    auto it = exact.find(client_name(i));
    if (it != exact.end() && m.server_to_client[it->second] < 0) {
      m.client_to_server[i] = it->second;
      m.server_to_client[it->second] = i;
    }
  }
  std::unordered_multimap<std::string, int> folded;
  for (int j = 0; j < server_count; ++j) {
    if (m.server_to_client[j] < 0) folded.emplace(Cp1250UpperCase(server_name(j)), j);
  }
  if (folded.empty()) return m;
  for (int i = 0; i < client_count; ++i) {
    if (m.client_to_server[i] >= 0) continue;
    auto it = folded.find(Cp1250UpperCase(client_name(i)));
    if (it == folded.end()) continue;
    m.client_to_server[i] = it->second;
    m.server_to_client[it->second] = i;
    folded.erase(it);
  }
  return m;
}

Matching MatchDirectories(const TDirectory* client, const TDirectory& server) {
  int client_count = client ? client->DirectoryCount() : 0;
  return Match(
      client_count, [&](int i) -> std::string_view { return client->Directory(i)->Name(); },
      server.DirectoryCount(),
      [&](int j) -> std::string_view { return server.Directory(j)->Name(); });
}

Matching MatchFiles(const TDirectory* client, const TDirectory& server) {
  int client_count = client ? client->FileCount() : 0;
  return Match(
      client_count, [&](int i) -> std::string_view { return client->File(i)->Name(); },
      server.FileCount(), [&](int j) -> std::string_view { return server.File(j)->Name(); });
}

bool SameSnapshotTime(TDateTime a, TDateTime b) {
  // Snapshot times are whole (even) seconds; half a second absorbs the
  // rounding of the floating-point day count.
  return std::fabs(a - b) * 86400.0 < 0.5;
}

std::string FileParam(const std::string& path, TDateTime time) {
  return QuoteItem(path) + "," + QuoteItem(TLoader::DateTimeToText(time));
}

class Planner {
 public:
  explicit Planner(std::vector<PlannedTask>& out) : out_(out) {}

  void DeleteFiles(const TDirectory& client, const TDirectory& server, const std::string& path) {
    Matching files = MatchFiles(&client, server);
    for (int i = 0; i < client.FileCount(); ++i) {
      if (files.client_to_server[i] < 0) {
        Add("delete_file", QuoteItem(path + "\\" + client.File(i)->Name()));
      }
    }
    ForMatchedDirectories(client, server, path, &Planner::DeleteFiles);
  }

  void DeleteDirectories(const TDirectory& client, const TDirectory& server,
                         const std::string& path) {
    Matching dirs = MatchDirectories(&client, server);
    for (int i = 0; i < client.DirectoryCount(); ++i) {
      // Outermost only: the folder goes with everything in it.
      if (dirs.client_to_server[i] < 0) {
        Add("delete_dir", path + "\\" + client.Directory(i)->Name());
      }
    }
    ForMatchedDirectories(client, server, path, &Planner::DeleteDirectories);
  }

  // `client` is nullptr below a folder the client does not have.
  void InsertDirectories(const TDirectory* client, const TDirectory& server,
                         const std::string& path) {
    Matching dirs = MatchDirectories(client, server);
    for (int j = 0; j < server.DirectoryCount(); ++j) {
      const TDirectory& sub = *server.Directory(j);
      int i = dirs.server_to_client[j];
      if (i < 0) {
        std::string sub_path = path + "\\" + sub.Name();
        Add("insert_dir", sub_path);
        InsertDirectories(nullptr, sub, sub_path);
      } else {
        const TDirectory* client_sub = client->Directory(i);
        InsertDirectories(client_sub, sub, path + "\\" + client_sub->Name());
      }
    }
  }

  void InsertFiles(const TDirectory* client, const TDirectory& server, const std::string& path) {
    Matching files = MatchFiles(client, server);
    for (int j = 0; j < server.FileCount(); ++j) {
      if (files.server_to_client[j] < 0) {
        const TFile& file = *server.File(j);
        Add("insert_file", FileParam(path + "\\" + file.Name(), file.DateModified()));
      }
    }
    Matching dirs = MatchDirectories(client, server);
    for (int j = 0; j < server.DirectoryCount(); ++j) {
      int i = dirs.server_to_client[j];
      const TDirectory* client_sub = i < 0 ? nullptr : client->Directory(i);
      const std::string& name = client_sub ? client_sub->Name() : server.Directory(j)->Name();
      InsertFiles(client_sub, *server.Directory(j), path + "\\" + name);
    }
  }

  void UpdateFiles(const TDirectory& client, const TDirectory& server, const std::string& path) {
    Matching files = MatchFiles(&client, server);
    for (int i = 0; i < client.FileCount(); ++i) {
      int j = files.client_to_server[i];
      if (j < 0) continue;
      TDateTime time = server.File(j)->DateModified();
      if (!SameSnapshotTime(client.File(i)->DateModified(), time)) {
        Add("update_file", FileParam(path + "\\" + client.File(i)->Name(), time));
      }
    }
    ForMatchedDirectories(client, server, path, &Planner::UpdateFiles);
  }

 private:
  using Pass = void (Planner::*)(const TDirectory&, const TDirectory&, const std::string&);

  void ForMatchedDirectories(const TDirectory& client, const TDirectory& server,
                             const std::string& path, Pass pass) {
    Matching dirs = MatchDirectories(&client, server);
    for (int i = 0; i < client.DirectoryCount(); ++i) {
      int j = dirs.client_to_server[i];
      if (j < 0) continue;
      const TDirectory& sub = *client.Directory(i);
      (this->*pass)(sub, *server.Directory(j), path + "\\" + sub.Name());
    }
  }

  void Add(const char* command, std::string param) {
    out_.push_back(PlannedTask{command, std::move(param)});
  }

  std::vector<PlannedTask>& out_;
};

// A name the client may not use for an entry: it would address another
// place than an entry of its folder.
bool IsUsableName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void AddSnapshotEntries(const TzeXMLNode& node, TDirectory& directory) {
  for (int k = 0; k < node.ChildCount(); ++k) {
    const TzeXMLNode& child = *node.Child(k);
    bool is_directory = SameText(child.Name(), "directory");
    if (!is_directory && !SameText(child.Name(), "file")) continue;
    int name_index = child.IndexOfChild("name", 0);
    if (name_index < 0) continue;
    const std::string& name = child.Child(name_index)->Text();
    if (!IsUsableName(name)) continue;
    int time_index = child.IndexOfChild("datemodified", 0);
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
  std::vector<PlannedTask> tasks;
  Planner planner(tasks);
  planner.DeleteFiles(client, server, "");
  planner.DeleteDirectories(client, server, "");
  planner.InsertDirectories(&client, server, "");
  planner.InsertFiles(&client, server, "");
  planner.UpdateFiles(client, server, "");
  return tasks;
}

std::string TaskListToXML(const std::vector<PlannedTask>& tasks) {
  // The text ToXML gives for an "xml" element with a "task" element per task
  // holding a "param" element, written straight out: a first sync of a large
  // tree has hundreds of thousands of tasks.
  size_t size = 16;
  for (const PlannedTask& task : tasks) size += task.Command.size() + task.Param.size() + 40;
  std::string out;
  out.reserve(size);
  out += "<xml>";
  for (const PlannedTask& task : tasks) {
    out += "\r\n<task>";
    AppendXMLEscaped(out, task.Command);
    out += "\r\n<param>";
    AppendXMLEscaped(out, task.Param);
    out += "</param>\r\n</task>";
  }
  out += "\r\n</xml>";
  return out;
}

void SnapshotToTree(std::string_view snapshot, TDirectory& root) {
  root.Clear();
  if (snapshot.empty()) return;
  TzeXMLNode xml;
  xml.ParseXML(snapshot);
  AddSnapshotEntries(xml, root);
}

std::string QuoteItem(std::string_view item) {
  bool quote = item.empty();
  for (char c : item) {
    if (c == ',' || c == '"' || static_cast<unsigned char>(c) <= 32) quote = true;
  }
  if (!quote) return std::string(item);
  std::string out = "\"";
  for (char c : item) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace zelmora
