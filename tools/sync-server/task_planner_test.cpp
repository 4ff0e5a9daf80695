/*
 * Checks the planner's vector form, which compares two TDirectory trees, together with the task
 * list text and the snapshot reading that go with it. Plan cases are written as lists of path
 * strings: Build turns each list into a tree, PlanTasks compares the two trees, and Expand fills
 * the time texts into the expected params before the results are compared. The remaining tests
 * look at the quoting of a time, the XML form of a task list and the names dropped while a
 * snapshot is read.
 */
#include "tools/sync-server/task_planner.h"
#include "tools/sync-server/testing/tree_oracle.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/cp1250_literal.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "xml/xml_node.h"

namespace zelmora {
namespace {

// Two snapshot times; placeholders {t1} and {t2} in expected params stand
// for their snapshot text.
const TDateTime kT1 = EncodeDateTime({2008, 3, 15, 9, 5, 8});
const TDateTime kT2 = EncodeDateTime({2009, 1, 2, 14, 30, 0});

// Builds a tree from entries such as "\docs\" (a folder) and "\docs\a.txt=2"
// (a file with time kT2; without "=2" the time is kT1). Parents come first.
void Build(TDirectory& root, const std::vector<std::string>& entries) {
  // Keys are folder paths without their trailing backslash, so the root has the empty key: in
  // "\b.txt" the last backslash is at 0 and the text before it is empty.
  std::map<std::string, TDirectory*> folders{{"", &root}};
  for (std::string entry : entries) {
    TDateTime time = kT1;
    // The length test keeps size() - 2 from wrapping below zero, where substr would throw.
    if (entry.size() > 2 && entry.substr(entry.size() - 2) == "=2") {
      time = kT2;
      entry.resize(entry.size() - 2);
    }
    // Tested only after "=2" has been cut off, so a folder entry may carry the suffix too.
    bool is_folder = entry.back() == '\\';
    // With the backslash left on, rfind would stop at the end and the name would be empty.
    // "\docs\old\" becomes "\docs\old", which gives parent "\docs" and name "old".
    if (is_folder) entry.pop_back();
    size_t slash = entry.rfind('\\');
    // at() throws for a parent not listed earlier, so a misordered case fails instead of building
    // a wrong tree.
    TDirectory* parent = folders.at(entry.substr(0, slash));
    std::string name = entry.substr(slash + 1);
    if (is_folder) {
      auto* folder = new TDirectory(parent);
      folder->SetName(name);
      folder->SetDateModified(time);
      folders[entry] = folder;
    } else {
      auto* file = new TFile(parent);
      file->SetName(name);
      file->SetDateModified(time);
    }
  }
}

// Each search starts again from the beginning, so the loop ends only because a time text does not
// contain its own placeholder. The 4 is the length of either key.
std::string Expand(std::string text) {
  for (auto [key, time] : {std::pair{"{t1}", kT1}, std::pair{"{t2}", kT2}}) {
    std::string value = TLoader::DateTimeToText(time);
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 4, value);
  }
  return text;
}

// Both trees use Build's notation. The expected tasks stand in plan order, because the vectors are
// compared element by element.
struct PlanCase {
  const char* what;
  std::vector<std::string> client;
  std::vector<std::string> server;
  std::vector<PlannedTask> expected;  // params with {t1}/{t2}
};

TEST(PlanTasksTest, ComputesOrderedTaskList) {
  // Quotes around {t1} and {t2} belong to the expected text: both times have a time of day, so
  // their text holds a blank. A folder's new files come before those of its subfolders, hence
  // a.txt before old\x.txt. \gone\inner\f.txt gets no task, as deleting \gone covers it. With
  // \a.txt and \A.txt against \A.txt, ignoring case from the start could pair the wrong file and
  // delete \A.txt.
  const PlanCase cases[] = {
      {"initial sync: folders parent-first, then files with their time",
       {},
       {"\\docs\\", "\\docs\\old\\", "\\docs\\old\\x.txt", "\\empty\\", "\\docs\\a.txt=2",
        "\\čćž šđ.txt"_cp1250},
       {{"insert_dir", "\\docs"},
        {"insert_dir", "\\docs\\old"},
        {"insert_dir", "\\empty"},
        {"insert_file", "\"\\čćž šđ.txt\",\"{t1}\""_cp1250},
        {"insert_file", "\\docs\\a.txt,\"{t2}\""},
        {"insert_file", "\\docs\\old\\x.txt,\"{t1}\""}}},
      {"in step: nothing to do",
       {"\\docs\\", "\\docs\\a.txt", "\\b.txt=2"},
       {"\\docs\\", "\\docs\\a.txt", "\\b.txt=2"},
       {}},
      {"every kind of change, deletions first and outermost only",
       {"\\keep\\", "\\keep\\gone.txt", "\\keep\\changed.txt", "\\gone\\", "\\gone\\inner\\",
        "\\gone\\inner\\f.txt", "\\top.txt"},
       {"\\keep\\", "\\keep\\changed.txt=2", "\\keep\\new\\", "\\keep\\new\\n.txt", "\\top.txt"},
       {{"delete_file", "\\keep\\gone.txt"},
        {"delete_dir", "\\gone"},
        {"insert_dir", "\\keep\\new"},
        {"insert_file", "\\keep\\new\\n.txt,\"{t1}\""},
        {"update_file", "\\keep\\changed.txt,\"{t2}\""}}},
      {"names match ignoring case; paths keep the client's spelling",
       {"\\DOCS\\", "\\DOCS\\A.TXT", "\\DOCS\\ŠUMA.TXT"_cp1250, "\\DOCS\\sub\\"},
       {"\\docs\\", "\\docs\\a.txt=2", "\\docs\\šuma.txt"_cp1250, "\\docs\\SUB\\",
        "\\docs\\SUB\\z.txt"},
       {{"insert_file", "\\DOCS\\sub\\z.txt,\"{t1}\""}, {"update_file", "\\DOCS\\A.TXT,\"{t2}\""}}},
      {"exact spelling is matched first",
       {"\\a.txt", "\\A.txt"},
       {"\\A.txt"},
       {{"delete_file", "\\a.txt"}}},
      {"a file that became a folder and a folder that became a file",
       {"\\x", "\\y\\", "\\y\\inside.txt"},
       {"\\x\\", "\\y"},
       {{"delete_file", "\\x"},
        {"delete_dir", "\\y"},
        {"insert_dir", "\\x"},
        {"insert_file", "\\y,\"{t1}\""}}},
      {"items with a comma or a quote are quoted",
       {},
       {"\\a,b.txt", "\\say \"hi\".txt"},
       {{"insert_file", "\"\\a,b.txt\",\"{t1}\""},
        {"insert_file", "\"\\say \"\"hi\"\".txt\",\"{t1}\""}}},
  };
  for (const PlanCase& c : cases) {
    TDirectory client, server;
    Build(client, c.client);
    Build(server, c.server);
    std::vector<PlannedTask> expected;
    for (const PlannedTask& t : c.expected) expected.push_back({t.Command, Expand(t.Param)});
    EXPECT_EQ(PlanTasks(client, server), expected) << c.what;
  }
}

TEST(PlanTasksTest, MidnightTimeNeedsNoQuotes) {
  TDirectory client, server;
  auto* file = new TFile(&server);
  file->SetName("a.txt");
  // With no time of day given, the text is a bare date without a blank, so nothing in the param
  // calls for quotes.
  file->SetDateModified(EncodeDateTime({2008, 3, 14}));
  std::vector<PlannedTask> tasks = PlanTasks(client, server);
  // Ends the test on a wrong count, since tasks[0] below must not be read from an empty vector.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Param, "\\a.txt," + TLoader::DateTimeToText(EncodeDateTime({2008, 3, 14})));
  EXPECT_EQ(tasks[0].Param.find('"'), std::string::npos);
}

TEST(TaskListXMLTest, ReadsBackAsTasksWithParams) {
  // The ampersand must be escaped in the XML, and the quotes in the second param are part of its
  // text; both have to come back unchanged.
  std::vector<PlannedTask> tasks = {{"insert_dir", "\\a & b"},
                                    {"insert_file", "\"\\a & b\\x y\",\"2008-03-15 9-05-08\""}};
  TzeXMLNode root;
  root.ParseXML(TaskListToXML(tasks));
  // Byte for byte what the node tree writes.
  EXPECT_EQ(TaskListToXML(tasks), root.ToXML());
  ASSERT_EQ(root.ChildCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(root.Child(i)->Name(), "task");
    EXPECT_EQ(root.Child(i)->Text(), tasks[i].Command);
    EXPECT_EQ(root.Child(i)->FindChild("param", false)->Text(), tasks[i].Param);
  }
}

TEST(SnapshotToTreeTest, ReadsTheSnapshotAndDropsNamesThatLeaveTheFolder) {
  TDirectory disk;
  Build(disk, {"\\docs\\", "\\docs\\a.txt=2", "\\readme.txt"});
  std::string snapshot = TLoader::TreeToXML(&disk);
  // Names a client must never be told to delete or create.
  snapshot.insert(snapshot.rfind("</xml>"),
                  "<directory><name>..</name><datemodified>2008-03-14</datemodified>"
                  "</directory><file><name>a\\b</name></file><file><name></name></file>"
                  // No request line could carry these: the streaming reader
                  // drops them, and so must this reading.
                  "<file><name>a\x05z</name></file><directory><name>c\rd</name></directory>\r\n");
  TDirectory client;
  SnapshotToTree(snapshot, client);
  // Comparing the written form covers names, nesting and times together: the five added entries
  // must be gone and the real ones kept.
  EXPECT_EQ(TLoader::TreeToXML(&client), TLoader::TreeToXML(&disk));
  EXPECT_TRUE(PlanTasks(client, disk).empty());
}

}  // namespace
}  // namespace zelmora
