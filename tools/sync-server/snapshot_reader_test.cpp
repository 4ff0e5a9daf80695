/*
 * Puts the same text through SnapshotToTree and through the streaming SnapshotReader, turns each
 * result into a string and compares the two. A refusal becomes a string as well, so its message
 * has to match as exactly as the entries do. ByReader() also takes a piece size, which lets the
 * tests place feed boundaries inside tags, names and entities. Where the reader's own bounds are
 * broken, the expected message is written out instead.
 */
#include "tools/sync-server/snapshot_reader.h"

#include <gtest/gtest.h>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "tools/sync-server/task_list_text.h"
#include "tools/sync-server/task_planner.h"
#include "tools/sync-server/testing/tree_oracle.h"

namespace zelmora {
namespace {

// One line per entry, depth-first, folders before files as the trees hold
// them: the two readings must agree on all of it.
void Dump(const TDirectory& folder, const std::string& indent, std::string& out) {
  for (int32_t i = 0; i < folder.DirectoryCount(); ++i) {
    const TDirectory& sub = *folder.Directory(i);
    out += indent + "D " + sub.Name() + " " + TLoader::DateTimeToText(sub.DateModified()) + "\n";
    // The extra space per level tells an entry inside a folder from one after it: file f within d
    // gives " F f", beside d it gives "F f".
    Dump(sub, indent + " ", out);
  }
  for (int32_t i = 0; i < folder.FileCount(); ++i)
    out += indent + "F " + folder.File(i)->Name() + " " +
           TLoader::DateTimeToText(folder.File(i)->DateModified()) + "\n";
}

// Has to produce the same format as the overload above, character for character, since the two
// outputs are compared as strings.
void Dump(const CompactFolder& folder, const std::string& indent, std::string& out) {
  for (const CompactFolder& sub : folder.folders) {
    out += indent + "D " + std::string(sub.Name()) + " " + TLoader::DateTimeToText(sub.time) + "\n";
    Dump(sub, indent + " ", out);
  }
  for (const CompactFile& file : folder.files)
    out +=
        indent + "F " + std::string(file.Name()) + " " + TLoader::DateTimeToText(file.time) + "\n";
}

// The tree's dump or "error: " and the message.
std::string ByElementTree(std::string_view text) {
  try {
    TDirectory root;
    SnapshotToTree(text, root);
    // Filled only once the reading has succeeded, so a failure yields its message alone and no
    // partial dump.
    std::string out;
    Dump(root, "", out);
    return out;
  } catch (const Exception& e) {
    return "error: " + e.Message();
  }
}

std::string ByReader(std::string_view text, size_t piece) {
  try {
    CompactTree tree;
    SnapshotReader reader(tree);
    // piece must not be 0, or the loop never advances. substr cuts the last piece short: 10 bytes
    // in pieces of 7 go in as 7 and 3. An empty text is never fed and only reaches Finish().
    for (size_t at = 0; at < text.size(); at += piece) reader.Feed(text.substr(at, piece));
    reader.Finish();
    std::string out;
    Dump(tree.Root(), "", out);
    return out;
  } catch (const Exception& e) {
    return "error: " + e.Message();
  }
}

constexpr const char* kTime = "<datemodified>2008-03-15 9-05-08</datemodified>";

// Nothing is escaped, so a case can put markup into the name; time is a whole element, so it can
// be a malformed one too.
std::string File(const std::string& name, const std::string& time = kTime) {
  return "<file><name>" + name + "</name>" + time + "</file>";
}

TEST(SnapshotReaderTest, ReadsWhatTheElementTreeReads) {
  TDirectory disk;
  auto* docs = new TDirectory(&disk);
  // Markup characters, quotes and Windows-1250 letters in the names, and entries with no time set,
  // give the written snapshot more than plain entries to read back.
  docs->SetName("docs & <notes>");
  docs->SetDateModified(EncodeDateTime({2008, 3, 15, 9, 5, 8}));
  (new TDirectory(docs))->SetName("empty");
  auto* nested = new TDirectory(docs);
  nested->SetName("čćžšđ ČĆŽŠĐ"_cp1250);
  auto* file = new TFile(nested);
  file->SetName("Tom's \"x\".txt");
  file->SetDateModified(EncodeDateTime({2008, 3, 14}));
  (new TFile(&disk))->SetName("readme.txt");
  const std::string written = TLoader::TreeToXML(&disk);

  // The titles say what a case is about but are not checked: what is asserted is that both
  // readings agree.
  const std::pair<const char*, std::string> cases[] = {
      {"a client's snapshot", written},
      {"empty text", ""},
      {"empty root", "<xml></xml>"},
      {"a folder's name and time after its entries",
       "<xml><directory>" + File("f") +
           "<datemodified>2009-01-02</datemodified><name>d</name>"
           "</directory></xml>"},
      {"first name and first time count; letter case of element names is free",
       "<xml><FILE><NAME>a</NAME><name>b</name><DateModified>2008-03-14</DateModified>"
       "<datemodified>bad</datemodified></FILE></xml>"},
      {"no time gives 0; an empty-element name drops the entry",
       "<xml><file><name>a</name></file><file><name/>" + std::string(kTime) +
           "</file>"
           "<file/><directory/></xml>"},
      {"names that could leave the folder drop the entry and all it holds, bad times too",
       "<xml><directory><name>..</name>" + File("x", "<datemodified>bad</datemodified>") +
           "</directory>" + File("a\\b") + File("") + File(".") + File("ok") + "</xml>"},
      {"text is trimmed piece by piece around children; entities are decoded",
       "<xml>" + File("  a <x>ignored</x> b  &lt;&AMP;&apos;&bogus;&quot; ") + File("<y/>\r\n c") +
           "</xml>"},
      {"entries only below the root and below folders",
       "<xml><other>" + File("no") + "</other><file>" + File("nested-in-file") +
           "<name>f</name></file><directory><name>d</name><wrap>" + File("no") +
           "</wrap></directory></xml>"},
      {"a closed root opens again, also as an empty-element tag",
       "<xml>" + File("a") + "</xml>text<again>" + File("b") + "</again><one/>" + File("c")},
      {"elements still open at the end count as they stand",
       "<xml><directory><name>d</name>" + File("f") +
           "<file><name>g</name><datemodified>2008-03-14</datemodified>tail"},
      {"an open time element at the end has no text yet",
       "<xml><file><name>g</name><datemodified>2008-03-14"},
      {"a bad time fails the whole snapshot",
       "<xml>" + File("a") + File("b", "<datemodified>15-03-2008</datemodified>") + "</xml>"},
      {"a folder's own bad time comes before the ones inside it",
       "<xml><directory><name>d</name>" + File("f", "<datemodified>first</datemodified>") +
           "<datemodified>own</datemodified></directory></xml>"},
      {"a tag inside a tag", "<xml><fi<le></xml>"},
      {"an end tag of another name", "<xml>" + File("a") + "</XML>"},
      {"an end tag with nothing open", "</xml>"},
      {"an error after a bad time wins",
       "<xml>" + File("b", "<datemodified>x</datemodified>") + "</y>"},
  };
  for (const auto& [what, text] : cases) {
    std::string expected = ByElementTree(text);
    for (size_t piece : {text.size() + 1, size_t{1}, size_t{7}})
      EXPECT_EQ(ByReader(text, piece), expected) << what << ", pieces of " << piece;
  }
}

// Folders nested deeper than the bound: refused at the bound, whatever
// follows, with nothing of the text held past it.
TEST(SnapshotReaderTest, FoldersNestedFarPastTheBoundAreRefused) {
  constexpr int kDepth = 100000;
  std::string text = "<xml>";
  for (int i = 0; i < kDepth; ++i) text += "<directory><name>d</name>";
  for (int i = 0; i < kDepth; ++i) text += "</directory>";
  text += "</xml>";
  // The 63rd folder is at level 64 and its name at 65, so the bound breaks some 1570 bytes in,
  // within the first piece of 4096.
  EXPECT_EQ(ByReader(text, 4096), "error: Dubina ugniježđenih tagova veća od 64"_cp1250);
  // Unfinished, with a fault: the reader takes its half-built folders apart.
  CompactTree tree;
  SnapshotReader reader(tree);
  // 3000 bytes hold 119 whole folder openings, well past the bound. Feed() has to take them
  // without throwing, as only Finish() is expected to raise the error.
  reader.Feed(text.substr(0, 3000) + "</nope>");
  EXPECT_THROW(reader.Finish(), Exception);
}

// Nesting, tag names and one text: at the bound the snapshot reads as the
// element tree reads it, one past it is refused.
TEST(SnapshotReaderTest, BoundsJustUnderPassJustOverFail) {
  auto nested = [](int folders, const std::string& inner) {
    // <xml> is level 1, each folder one more, its "name" one more again.
    std::string text = "<xml>";
    for (int i = 0; i < folders; ++i) text += "<directory><name>d</name>";
    // inner stands beside the innermost folder's name and so at the same level. With 62 folders
    // that is level 64: "<x/>" still fits there, while the x in "<o><x/></o>" is at 65.
    text += inner;
    for (int i = 0; i < folders; ++i) text += "</directory>";
    return text + "</xml>";
  };
  // The name of 256 passes with its end tag too, so the slash does not count towards the length.
  const std::string name256(256, 'n'), name257(257, 'n');
  const std::string text64k(64 * 1024, 't');
  // The bound of 65536 bytes is on all the text kept for one element: runs of 40000 and 30000
  // around a child break it together, though neither does alone. Text in an element that is not
  // kept may be longer, as the 131072 bytes in "other" show.
  const std::string text_over = text64k + "t";
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // nullptr: as the element tree reads it
  } cases[] = {
      {"64 levels", nested(62, ""), nullptr},
      {"65 levels", nested(63, ""), "Dubina ugniježđenih tagova veća od 64"_cp1250},
      {"64 levels, empty innermost", nested(62, "<x/>"), nullptr},
      {"65 levels, empty innermost", nested(62, "<o><x/></o>"),
       "Dubina ugniježđenih tagova veća od 64"_cp1250},
      {"name of 256", nested(1, "<" + name256 + ">x</" + name256 + ">"), nullptr},
      {"name of 257", nested(1, "<" + name257 + ">x</" + name257 + ">"),
       "Ime taga dulje od 256 bajtova"},
      {"end tag of 257", nested(1, "</" + name257 + ">"), "Ime taga dulje od 256 bajtova"},
      {"name of 257 never closed", "<xml><" + name257 + ">x", "Ime taga dulje od 256 bajtova"},
      {"file name of 64 KiB", nested(0, File(text64k)), nullptr},
      {"file name of 64 KiB + 1", nested(0, File(text_over)),
       "Tekst taga name dulji od 65536 bajtova"},
      {"name in two runs",
       nested(0, File(text64k.substr(0, 40000) + "<x/>" + text64k.substr(0, 30000))),
       "Tekst taga name dulji od 65536 bajtova"},
      {"unkept text", nested(1, "<other>" + text64k + text64k + "</other>"), nullptr},
      // Held text fails once it is past the bound, not at a bracket that
      // need never come.
      {"file name of 64 KiB + 1 never ended", "<xml><file><name>" + text_over,
       "Tekst taga name dulji od 65536 bajtova"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces of 97 spread a name of 256 over several feeds, so its length has to be counted across
    // them. No case has an empty text, which would make the second size 0.
    for (size_t piece : {size_t{97}, c.text.size()}) {
      if (c.error)
        EXPECT_EQ(ByReader(c.text, piece), std::string("error: ") + c.error) << piece;
      else
        EXPECT_EQ(ByReader(c.text, piece), ByElementTree(c.text)) << piece;
    }
  }
}

}  // namespace
}  // namespace zelmora
