// Tasks read without a tree are the tasks of the parsed tree, with the
// parser's error for the same texts, however the text is cut into pieces;
// and a list loaded from a spool executes like one loaded whole.
#include "tasks/task_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "tasks/task_list.h"
#include "testsupport/temp_folder.h"
#include "xml/xml_node.h"

namespace zelmora {
namespace {

using testing::TempFolder;

// "name[params]" of every task, or "error: message".
using Outcome = std::string;

std::string Describe(const std::vector<TTaskData>& tasks) {
  std::string out;
  for (const TTaskData& t : tasks) out += t.CommandName + "[" + t.Params + "];";
  return out;
}

// The tasks as a walk over the parsed tree finds them.
Outcome FromTree(std::string_view text) {
  TzeXMLNode root;
  try {
    root.ParseXML(text);
  } catch (const Exception& e) {
    return "error: " + e.Message();
  }
  std::vector<TTaskData> tasks;
  for (int i = 0; i < root.ChildCount(); ++i) {
    const TzeXMLNode* element = root.Child(i);
    if (!SameText(element->Name(), "task")) continue;
    TTaskData task{element->Text(), ""};
    for (int j = 0; j < element->ChildCount(); ++j)
      if (SameText(element->Child(j)->Name(), "param")) task.Params = element->Child(j)->Text();
    tasks.push_back(task);
  }
  return Describe(tasks);
}

// The tasks as the reader finds them, fed in the given pieces; the check
// pass (nothing collected) must count as many and fail alike.
Outcome Streamed(const std::vector<std::string_view>& pieces) {
  TTaskListReader reader(true), check(false);
  std::vector<TTaskData> tasks;
  try {
    for (std::string_view piece : pieces) {
      reader.Feed(piece);
      for (TTaskData t; reader.Next(t);) tasks.push_back(t);
    }
    reader.Finish();
    for (TTaskData t; reader.Next(t);) tasks.push_back(t);
  } catch (const Exception& e) {
    std::string error = "error: " + e.Message();
    try {
      for (std::string_view piece : pieces) check.Feed(piece);
      return "check passed where the reader failed with " + error;
    } catch (const Exception& c) {
      return c.Message() == e.Message() ? error : "check failed with " + c.Message();
    }
  }
  for (std::string_view piece : pieces) check.Feed(piece);
  check.Finish();
  if (check.Count() != static_cast<int32_t>(tasks.size()))
    return "check counted " + std::to_string(check.Count());
  TTaskData none;
  if (check.Next(none)) return "check collected a task";
  return Describe(tasks);
}

const char* const kTexts[] = {
    "",
    "<tasks></tasks>",
    "<tasks><x>insert_dir</x><param>\\a</param></tasks>",
    "<xml>\r\n<task>insert_dir<param>\\a</param>\r\n</task>\r\n<task>insert_file<param>\\a\\b,"
    "\"2008-03-15 9-05-08\"</param></task>\r\n</xml>",
    "<R><TASK>a</TASK><Task>b<PARAM>1</PARAM><param>2</param></Task></R>",
    "<r><task kind=\"x\">a</task kind=\"x\"><task >b</task ><task>c</task></r>",
    "<r><task>a<param>1<x>in</x>2</param>b<y>z</y>c</task></r>",
    "<r><task/><task>c<param/></task><task>d<param>p</param><param/></task><task>e<param/>"
    "<param>q</param></task></r>",
    "<r><task> &lt;x&AMP;y&gt; <param> &quot;a b&quot;,&apos;c&apos; &foo; & ; </param></task></r>",
    "<r><g><task>no</task></g><task>yes</task></r>",
    "<r><task>a</task></r>between<q><task>b</task></q>",
    "<task><task>x</task></task>",
    "<r/><task>a</task><task>b</task>",
    "<r><task>a<param>p",
    "<r><task>a<param>p</param",
    "<r><task>a<param>p</param><task>inner</task>",
    "<r><task>a > b</task><>x<task>c</task></r>",
    "junk<r><task>a</task></r>trailing",
    "<r><task>\xE8\x9A\x9E</task><task>  </task></r>",
    "</>",
    // Not well formed: at the start, in the middle, at the very end.
    "</r>",
    "<r><task>a</r>",
    "<r><ta<sk>a</task></r>",
    "<r><task>a</task></r></r>",
    "<r><task>a</task></R>",
    "<r><task>a</task></r<",
};

TEST(TaskListReader, FindsTheTasksOfTheParsedTreeHoweverTheTextIsCut) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const std::string_view whole(text);
    const Outcome expected = FromTree(whole);
    EXPECT_EQ(Streamed({whole}), expected);
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < whole.size(); ++i) bytes.push_back(whole.substr(i, 1));
    EXPECT_EQ(Streamed(bytes), expected);
    for (size_t cut = 1; cut < whole.size(); ++cut)
      ASSERT_EQ(Streamed({whole.substr(0, cut), whole.substr(cut)}), expected) << cut;
  }
}

TEST(TaskListReader, TheErrorsAreTheParsersMessages) {
  EXPECT_EQ(FromTree("<r><task>a</r>"), "error: Tag task završava na tag /r"_cp1250);
  EXPECT_EQ(FromTree("<r><ta<sk>"), "error: Početak taga u tagu"_cp1250);
}

// A text received into a spool as a run receives it, in pieces.
std::unique_ptr<TTaskListText> Received(const std::string& text, size_t threshold,
                                        const std::string& folder, size_t piece = 1000) {
  auto received = std::make_unique<TTaskListText>(threshold, folder);
  for (size_t at = 0; at < text.size(); at += piece)
    received->Write(text.data() + at, std::min(piece, text.size() - at));
  return received;
}

TEST(TaskListText, KeepsTheFirstFaultUntilTheLastByteAndThenRaisesIt) {
  TempFolder temp;
  // Malformed at its very end: every byte is taken before the error shows.
  const std::string text = "<r><task>a</task></r>" + std::string(5000, ' ') + "<a<";
  auto received = Received(text, 100, temp.Path(), 7);
  EXPECT_EQ(received->Bytes().Size(), text.size());
  try {
    received->Check();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Početak taga u tagu"_cp1250);
  }
  EXPECT_EQ(Received("<r><task>a</task><task/></r>", 100, temp.Path())->Check(), 2);
  EXPECT_EQ(Received("", 100, temp.Path())->Check(), 0);
}

// Remembers every call as "params".
class RecordingCommand : public TzeCommand {
 public:
  void Execute(const std::string&, const std::string&, const std::string& Params) const override {
    calls.push_back(Params);
  }
  mutable std::vector<std::string> calls;
};

class FailingCommand : public TzeCommand {
 public:
  void Execute(const std::string&, const std::string&, const std::string& Params) const override {
    throw Exception("neuspjeh " + Params);
  }
};

RecordingCommand recorder;
FailingCommand failing;

std::string ManyTasks(int count) {
  std::string text = "<xml>";
  for (int i = 0; i < count; ++i) {
    text += "\r\n<task>" + std::string(i == count / 2 ? "kvar" : "zapis") + "<param>\\t" +
            std::to_string(i) + "</param></task>";
  }
  return text + "\r\n</xml>";
}

TEST(TaskListLoad, AListReadFromAFileSpoolKeepsTheCursorRulesOfAWholeOne) {
  RegisterCommand("zapis", recorder);
  RegisterCommand("kvar", failing);
  TempFolder temp;
  const int count = 3000;
  const std::string text = ManyTasks(count);
  auto received = Received(text, 4096, temp.Path());
  ASSERT_TRUE(received->Bytes().InFile());

  TTaskList whole, loaded;
  whole.LoadFromXML(text);
  loaded.Load(std::move(received));
  ASSERT_EQ(loaded.Count(), count);
  for (TTaskList* list : {&whole, &loaded}) {
    list->SetRootPath("/korijen");
    list->SetSource("Indy projekt");
  }
  // Executed up to the failing task, which stops it and keeps the cursor.
  std::vector<std::string> calls[2];
  std::string errors[2];
  int index = 0;
  for (TTaskList* list : {&whole, &loaded}) {
    recorder.calls.clear();
    try {
      list->Execute(false);
    } catch (const Exception& e) {
      errors[index] = e.Message();
    }
    EXPECT_EQ(list->Cursor(), count / 2);
    // Single steps from there: the failing task again, then past it.
    EXPECT_THROW(list->Execute(true), Exception);
    EXPECT_EQ(list->Cursor(), count / 2);
    calls[index++] = recorder.calls;
  }
  EXPECT_EQ(errors[0], "neuspjeh \\t" + std::to_string(count / 2));
  EXPECT_EQ(errors[1], errors[0]);
  EXPECT_EQ(calls[1], calls[0]);
  ASSERT_EQ(calls[1].size(), static_cast<size_t>(count / 2));
  EXPECT_EQ(calls[1].back(), "\\t" + std::to_string(count / 2 - 1));

  // Tasks behind the cursor are read again when asked for; Reset starts over.
  EXPECT_EQ(loaded.Items(0)->Params(), "\\t0");
  EXPECT_EQ(loaded.Items(count - 1)->Params(), "\\t" + std::to_string(count - 1));
  EXPECT_EQ(loaded.Items(7)->TaskList(), &loaded);
  EXPECT_EQ(loaded.Items(count), nullptr);
  loaded.Reset();
  recorder.calls.clear();
  EXPECT_TRUE(loaded.Execute(true));
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"\\t0"});

  // An added task follows the last one of the text.
  auto* added = new TBaseTask;
  added->SetCommandName("zapis");
  added->SetParams("dodan");
  loaded.Add(added);
  ASSERT_EQ(loaded.Count(), count + 1);
  EXPECT_EQ(loaded.Items(count)->Params(), "dodan");
  EXPECT_EQ(loaded.Items(1)->Params(), "\\t1");
  EXPECT_EQ(loaded.Items(count)->TaskList(), &loaded);
}

TEST(TaskListLoad, AMalformedTextLeavesTheListEmpty) {
  TempFolder temp;
  TTaskList list;
  list.LoadFromXML("<r><task>a</task></r>");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_THROW(list.Load(Received("<r><task>a</task></x>", 4, temp.Path())), Exception);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Execute(false));
}

// A server's list past a bound (elements nested 64 deep, tag names of 256
// bytes, 64 KiB of one text) fails its check with the bound's message, so
// the list is never loaded and no task of it runs; at the bound it runs.
std::string Nested(int depth, bool empty_innermost = false) {
  // <r><task>zapis<param>p</param><e><e>...</e></e></task></r>: the task is
  // level 2, the innermost "e" level `depth` (an empty-element tag when
  // asked for).
  std::string open, close;
  for (int i = 3; i < depth; ++i) {
    open += "<e>";
    close += "</e>";
  }
  if (depth >= 3) open += empty_innermost ? "<e/>" : "<e></e>";
  return "<r><task>zapis<param>p</param>" + open + close + "</task></r>";
}

TEST(TaskListBounds, JustUnderRunsJustOverFailsBeforeAnyTask) {
  RegisterCommand("zapis", recorder);
  const std::string name256(256, 'n'), name257(257, 'n');
  const std::string text64k(64 * 1024, 't');
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // nullptr: the list runs
  } cases[] = {
      {"64 levels", Nested(64), nullptr},
      {"65 levels", Nested(65), "Dubina ugniježđenih tagova veća od 64"_cp1250},
      {"64 levels, empty innermost", Nested(64, true), nullptr},
      {"65 levels, empty innermost", Nested(65, true),
       "Dubina ugniježđenih tagova veća od 64"_cp1250},
      {"name of 256", "<r><task>zapis<" + name256 + ">x</" + name256 + "></task></r>", nullptr},
      {"empty name of 256", "<r><task>zapis<" + name256 + "/></task></r>", nullptr},
      {"name of 257", "<r><task>zapis<" + name257 + ">x</" + name257 + "></task></r>",
       "Ime taga dulje od 256 bajtova"},
      {"empty name of 257", "<r><task>zapis<" + name257 + "/></task></r>",
       "Ime taga dulje od 256 bajtova"},
      {"end tag of 257", "<r><task>zapis</" + name257 + "></task></r>",
       "Ime taga dulje od 256 bajtova"},
      {"text of 64 KiB", "<r><task>zapis<param>" + text64k + "</param></task></r>", nullptr},
      {"text of 64 KiB + 1", "<r><task>zapis<param>" + text64k + "t</param></task></r>",
       "Tekst taga param dulji od 65536 bajtova"},
      {"command of 64 KiB + 1", "<r><task>" + text64k + "t</task></r>",
       "Tekst taga task dulji od 65536 bajtova"},
      {"text in two runs",
       "<r><task>zapis<param>" + text64k.substr(0, 40000) + "<x/>" + text64k.substr(0, 30000) +
           "</param></task></r>",
       "Tekst taga param dulji od 65536 bajtova"},
      // Text nobody keeps is not bounded: it is never held.
      {"unkept text", "<r><task>zapis</task><other>" + text64k + text64k + "</other></r>", nullptr},
  };
  TempFolder temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.calls.clear();
    TTaskList list;
    list.SetRootPath("/korijen");
    try {
      // Received in small pieces: the bound holds across them.
      list.Load(Received(c.text, 4096, temp.Path(), 97));
      list.Execute(false);
      EXPECT_EQ(c.error, nullptr) << "no error";
      EXPECT_EQ(recorder.calls.size(), 1u);
    } catch (const Exception& e) {
      ASSERT_NE(c.error, nullptr) << e.Message();
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_TRUE(recorder.calls.empty());
      EXPECT_EQ(list.Count(), 0);
    }
  }
}

}  // namespace
}  // namespace zelmora
