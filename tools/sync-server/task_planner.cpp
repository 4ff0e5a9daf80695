#include "tools/sync-server/task_planner.h"

#include <cmath>
#include <memory>

#include "platform/cp1250.h"
#include "snapshot/entry_time.h"
#include "tools/sync-server/compact_tree.h"
#include "xml/xml_node.h"

namespace zelmora {

namespace {

bool SameSnapshotTime(TDateTime a, TDateTime b) {
  // Snapshot times are whole (even) seconds; half a second absorbs the
  // rounding of the floating-point day count.
  return std::fabs(a - b) * 86400.0 < 0.5;
}

std::string FileParam(const std::string& path, TDateTime time) {
  return QuoteItem(path) + "," + QuoteItem(DateTimeToText(time));
}

std::string SubPath(const std::string& path, std::string_view name) {
  std::string sub;
  sub.reserve(path.size() + 1 + name.size());
  sub.append(path).append("\\").append(name);
  return sub;
}

const CompactFolder& PartnerOf(const CompactFolder& folder, const CompactFolder& other_parent) {
  return other_parent.folders[static_cast<size_t>(folder.partner)];
}

// Each pass walks the paired trees; the pairing was made once before.
class Planner {
 public:
  explicit Planner(TaskSink& sink) : sink_(sink) {}

  void DeleteFiles(const CompactFolder& client, const CompactFolder& server,
                   const std::string& path) {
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
      if (!client || sub.partner < 0) {
        std::string sub_path = SubPath(path, sub.Name());
        sink_.Add("insert_dir", sub_path);
        InsertDirectories(nullptr, sub, sub_path);
      } else {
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
      TDateTime time = server.files[static_cast<size_t>(file.partner)].time;
      if (!SameSnapshotTime(file.time, time))
        sink_.Add("update_file", FileParam(SubPath(path, file.Name()), time));
    }
    ForPairedFolders(client, server, path, &Planner::UpdateFiles);
  }

 private:
  using Pass = void (Planner::*)(const CompactFolder&, const CompactFolder&, const std::string&);

  void ForPairedFolders(const CompactFolder& client, const CompactFolder& server,
                        const std::string& path, Pass pass) {
    for (const CompactFolder& sub : client.folders) {
      if (sub.partner >= 0) (this->*pass)(sub, PartnerOf(sub, server), SubPath(path, sub.Name()));
    }
  }

  TaskSink& sink_;
};

}  // namespace

void PlanTasks(const CompactFolder& client, const CompactFolder& server, TaskSink& sink) {
  Planner planner(sink);
  planner.DeleteFiles(client, server, "");
  planner.DeleteDirectories(client, server, "");
  planner.InsertDirectories(&client, server, "");
  planner.InsertFiles(&client, server, "");
  planner.UpdateFiles(client, server, "");
}

void AppendTaskXML(std::string& out, std::string_view command, std::string_view param) {
  out += "\r\n<task>";
  AppendXMLEscaped(out, command);
  out += "\r\n<param>";
  AppendXMLEscaped(out, param);
  out += "</param>\r\n</task>";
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
