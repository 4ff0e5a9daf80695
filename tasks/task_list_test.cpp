#include "tasks/task_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"

namespace zelmora {
namespace {

// Remembers every call as "root|source|params".
class RecordingCommand : public TzeCommand {
 public:
  void Execute(const std::string& RootPath, const std::string& Source,
               const std::string& Params) const override {
    calls.push_back(RootPath + "|" + Source + "|" + Params);
  }
  // Mutable because Execute is const, yet must add to the record.
  mutable std::vector<std::string> calls;
};

class FailingCommand : public TzeCommand {
 public:
  void Execute(const std::string&, const std::string&, const std::string& Params) const override {
    // The parameter goes into the message, so a test can tell that the error came from this
    // command and reached the caller unchanged.
    throw Exception("neuspjeh " + Params);
  }
};

// At namespace scope because the registry hands back the very object registered, so a command must
// outlive its registration.
RecordingCommand recorder;
FailingCommand failing;

class TaskListTest : public ::testing::Test {
 protected:
  TaskListTest() {
    recorder.calls.clear();
    // Runs again for each test; registering a name a second time replaces the entry, here with the
    // same object.
    RegisterCommand("zapis", recorder);
    RegisterCommand("kvar", failing);
    list.SetRootPath("/korijen");
    list.SetSource("Indy projekt");
  }
  // "name[params]" of every task.
  std::string Describe() const {
    std::string out;
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (i > 0) out += ",";
      out += list.Items(i)->CommandName() + "[" + list.Items(i)->Params() + "]";
    }
    return out;
  }
  TTaskList list;
};

TEST_F(TaskListTest, ReadsTasksAndTheirLastParam) {
  struct Case {
    const char* xml;
    const char* tasks;
  };
  const Case cases[] = {
      {"", ""},
      {"<tasks></tasks>", ""},
      {"<tasks><x>insert_dir</x><param>\\a</param></tasks>", ""},
      {"<tasks><task>insert_dir<param>\\a</param></task></tasks>", "insert_dir[\\a]"},
      {"<r><TASK>a</TASK><Task>b<PaRaM>p</PaRaM></Task></r>", "a[],b[p]"},
      {"<r><task>a<param>1</param><param>2</param></task></r>", "a[2]"},
      // The whole tag text is the name: an attribute or a blank makes another.
      {"<r><task kind=\"x\">a</task kind=\"x\"><task >b</task ><task>c</task></r>", "c[]"},
      {"<r><task>a<param >x</param ><other>y</other></task></r>", "a[]"},
      {"<r><task>a<param>\\x,\"2008-03-15 9-05-08\"<sub>n</sub></param></task></r>",
       "a[\\x,\"2008-03-15 9-05-08\"]"},
      {"<r><task>  a &amp; b  </task></r>", "a & b[]"},
      {"<r><g><task>nested</task></g></r>", ""},  // only children of the root
  };
  for (const Case& c : cases) {
    list.LoadFromXML(c.xml);
    EXPECT_EQ(Describe(), c.tasks) << c.xml;
    for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Items(i)->TaskList(), &list);
  }
  // The last case leaves the list empty, so this asks for index 0 with a count of 0: one past the
  // end gives null.
  EXPECT_EQ(list.Items(list.Count()), nullptr);
}

TEST_F(TaskListTest, MalformedXmlRaisesAndLeavesTheListEmpty) {
  // Starts from a filled list, so that the zero count below shows the old task was dropped too.
  list.LoadFromXML("<r><task>a</task></r>");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_THROW(list.LoadFromXML("<r><task>a</r>"), Exception);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(TaskListTest, ExecutesInOrderWithRootSourceAndParams) {
  list.LoadFromXML("<r><task>zapis<param>1</param></task><task>ZAPIS<param>2</param></task></r>");
  EXPECT_TRUE(list.Execute(false));
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"/korijen|Indy projekt|1", "/korijen|Indy projekt|2"}));
  EXPECT_EQ(list.Cursor(), 2);
  // The cursor (2) equals the count, so no task runs and the result is false.
  EXPECT_FALSE(list.Execute(false));
  EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(TaskListTest, SingleStepRunsOneTaskPerCall) {
  list.LoadFromXML("<r><task>zapis</task><task>zapis</task><task>zapis</task></r>");
  for (int32_t step = 1; step <= 3; ++step) {
    EXPECT_TRUE(list.Execute(true));
    EXPECT_EQ(list.Cursor(), step);
    EXPECT_EQ(recorder.calls.size(), static_cast<size_t>(step));
  }
  EXPECT_FALSE(list.Execute(true));
  EXPECT_EQ(recorder.calls.size(), 3u);
  // Moves only the cursor: the three tasks are still held, so the full run brings the calls from 3
  // to 6.
  list.Reset();
  EXPECT_TRUE(list.Execute(false));
  EXPECT_EQ(recorder.calls.size(), 6u);
}

TEST_F(TaskListTest, AFailingTaskStopsTheListAndKeepsTheCursorOnIt) {
  struct Case {
    const char* xml;
    const char* message;
  };
  const Case cases[] = {
      {"<r><task>zapis</task><task>nepoznata</task><task>zapis</task></r>",
       "Class nepoznata not found"},
      {"<r><task>zapis</task><task>kvar<param>p</param></task><task>zapis</task></r>",
       "neuspjeh p"},
  };
  for (const Case& c : cases) {
    recorder.calls.clear();
    list.LoadFromXML(c.xml);
    // The first case leaves the cursor at 1, so in the second this shows that loading sets it
    // back.
    EXPECT_EQ(list.Cursor(), 0);
    try {
      list.Execute(false);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Task 0 ran and moved the cursor to 1; task 1 threw before the cursor could advance, and task
    // 2 was never reached.
    EXPECT_EQ(list.Cursor(), 1);
    EXPECT_EQ(recorder.calls.size(), 1u);
  }
}

TEST(CommandRegistry, FindsByNameIgnoringCaseAndReplacesOnReRegistration) {
  RecordingCommand first, second;
  RegisterCommand("Naredba_Č"_cp1250, first);
  EXPECT_EQ(&FindCommand("naredba_č"_cp1250), &first);
  RegisterCommand("NAREDBA_Č"_cp1250, second);
  EXPECT_EQ(&FindCommand("Naredba_č"_cp1250), &second);
  try {
    // Only the beginning of a registered name: the lookup must match the whole of it.
    FindCommand("naredba");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Class naredba not found");
  }
  RegisterCommand("Naredba_Č"_cp1250, recorder);  // the locals go out of scope
}

}  // namespace
}  // namespace zelmora
