/*
 * Checks the XML tree from three sides: parsing text into nodes, writing nodes as text, and the
 * ownership of children. Parsed trees are mostly turned into a short one-line picture and compared
 * with the expected one, so a table row can hold a whole tree. Round trips parse what the writer
 * produced and compare again, and the tests that move or delete nodes also check that parent and
 * child still point at each other.
 */
#include "xml/xml_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"

namespace zelmora {
namespace {

// A compact picture of a tree: name, [text] when not empty, (children).
std::string Describe(const TzeXMLNode& node) {
  // Calls itself once per level, so it suits shallow trees only; the test with 200000 levels walks
  // the tree in a loop instead.
  std::string out = node.Name();
  if (!node.Text().empty()) out += "[" + node.Text() + "]";
  if (node.ChildCount() > 0) {
    out += "(";
    for (int i = 0; i < node.ChildCount(); ++i) {
      if (i > 0) out += ",";
      out += Describe(*node.Child(i));
    }
    out += ")";
  }
  return out;
}

std::string ParseAndDescribe(std::string_view text) {
  TzeXMLNode root;
  root.ParseXML(text);
  return Describe(root);
}

// Parents and children name each other, throughout the tree.
void ExpectLinked(const TzeXMLNode& node) {
  // A failed ASSERT_EQ returns from the current call only, which stops the descent into a wrongly
  // linked child. It also requires the function to return void.
  for (int i = 0; i < node.ChildCount(); ++i) {
    ASSERT_EQ(node.Child(i)->Parent(), &node);
    ExpectLinked(*node.Child(i));
  }
}

TEST(XmlParse, BuildsTheTreeByTheByteRules) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // Text pieces are joined before the end is trimmed again: in "<a> x <b/> y </a>" the stored "x"
  // gains " y " and becomes "x y", while "one", "two" and "three" join without a gap. Text reaches
  // the node only once another tag begins, so "<a>text" yields no text. In "&lt&gt;" the first
  // candidate is seven bytes, longer than the longest entity, so its '&' stays as it is and only
  // "&gt;" is decoded.
  const Case cases[] = {
      {"", ""},
      {"<a><b>x</b><c></c></a>", "a(b[x],c)"},
      {"<a> x <b/> y </a>", "a[x y](b)"},
      {"<a>\r\n  <b>1</b>\r\n  <b>2</b>\r\n</a>\r\n", "a(b[1],b[2])"},
      {"prije<a>t</a>poslije", "a[t]"},
      {"<a>text", "a"},
      {"<a>x</a", "a[x]"},  // unfinished tag dropped
      {"<a>1 &lt; 2 &AMP; 3</a>", "a[1 < 2 & 3]"},
      {"<a>&lt;&gt;&amp;&apos;&quot;</a>", "a[<>&'\"]"},
      {"<a>&LT;&Quot;</a>", "a[<\"]"},
      {"<a>R&D</a>", "a[R&D]"},  // no semicolon anywhere
      {"<a>&foo; i &amp</a>", "a[&foo; i &amp]"},
      {"<a>&lt&gt;</a>", "a[&lt>]"},   // candidate runs to the first semicolon
      {"<a>&#60;</a>", "a[&#60;]"},    // numeric references stay
      {"<a>&amp;lt;</a>", "a[&lt;]"},  // decoded once
      {"<a>x > y</a>", "a[x > y]"},
      {"<a>x >> y<b/>></a>", "a[x >> y>](b)"},
      {"<a x=\"1\"></a x=\"1\">", "a x=\"1\""},
      {"<a />", "a "},
      {"<a><b /></a>", "a(b )"},
      {"<a><//></a>", "a(/)"},   // slash at both ends: empty element named "/"
      {"<a><>x<></a>", "a[x]"},  // an empty tag changes nothing
      {"<a>one<b/>two<c/>three</a>", "a[onetwothree](b,c)"},
      {"<a>\t\x01 lijevo i desno \x1f\x20</a>", "a[lijevo i desno]"},
      {"<a>prvi\r\ndrugi</a>", "a[prvi\r\ndrugi]"},
      {"<ime>\x8A\xF0\xA0\xFF</ime>", "ime[\x8A\xF0\xA0\xFF]"},  // bytes above 127 unchanged
      {"<Projekt></Projekt>", "Projekt"},
      // A second outermost element takes over the node and keeps its children.
      {"<a><b/></a><c>y</c>", "c[y](b)"},
      {"<a><b><c>", "a(b(c))"},  // open elements accepted as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAndDescribe(c.text), c.tree) << "text: " << c.text;
  }
}

TEST(XmlParse, RejectsMalformedTagsSayingWhere) {
  struct Case {
    const char* text;
    const char* message;
    const char* left;  // what stays in the tree
    size_t offset;     // the bracket at which the fault shows
  };
  // End tags must match in letter case, unlike child lookup, so "</A>" does not close "<a>".
  // Offsets count from 0: in "<a<b>" the second '<' is byte 2, and in "<a></A>" the closing '>' is
  // byte 6.
  const Case cases[] = {
      {"<a></A>", "Tag a završava na tag /A"_cp1250, "a", 6},
      {"<directory></file>", "Tag directory završava na tag /file"_cp1250, "directory", 17},
      {"<a><b>x</a>", "Tag b završava na tag /a"_cp1250, "a(b[x])", 10},
      {"<a<b>", "Početak taga u tagu"_cp1250, "", 2},
      {"<a>x</a<b>", "Početak taga u tagu"_cp1250, "a[x]", 7},
      {"</a>", "Zatvarajući tag /a bez otvorenog taga"_cp1250, "", 3},
      {"<a></a></a>", "Zatvarajući tag /a bez otvorenog taga"_cp1250, "a", 10},
      {"x</ a>", "Zatvarajući tag / a bez otvorenog taga"_cp1250, "", 5},
  };
  for (const Case& c : cases) {
    TzeXMLNode root;
    try {
      root.ParseXML(c.text);
      // Reached only when nothing was thrown; it records a failure without ending the loop, so the
      // other rows still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EXMLParseError& e) {
      EXPECT_EQ(e.Message(), c.message) << "text: " << c.text;
      EXPECT_EQ(e.Offset(), c.offset) << "text: " << c.text;
    }
    // Runs after the exception too: the nodes built before the fault must still be linked
    // properly, since root destroys them through its child lists.
    EXPECT_EQ(Describe(root), c.left) << "text: " << c.text;
    ExpectLinked(root);
  }
}

TEST(XmlParse, ReplacesWhatTheNodeHeldBefore) {
  TzeXMLNode root;
  root.ParseXML("<stari>tekst<x/><y/></stari>");
  // The parser appends text to the node, so "tekst" would show up in the new picture if the old
  // text were not emptied first.
  root.ParseXML("<novi><z>1</z></novi>");
  EXPECT_EQ(Describe(root), "novi(z[1])");
  // An empty text clears the children and keeps the name.
  root.ParseXML("");
  EXPECT_EQ(Describe(root), "novi");
}

TEST(XmlParse, NeverClimbsAboveTheParsedNode) {
  TzeXMLNode owner;
  owner.SetName("vlasnik");
  // Owned by owner from here on and destroyed with it, so the test never deletes it.
  auto* node = new TzeXMLNode(&owner);
  // After "</a>" no element is open, so "<b/>" names the node anew and keeps it open: the text and
  // "<c>" that follow land inside it.
  node->ParseXML("<a></a><b/>text<c>");
  // After its element ended, a new outermost element names the node again;
  // nothing lands in the owner's list.
  EXPECT_EQ(Describe(owner), "vlasnik(b[text](c))");
  // The first "</a>" ends the parsed node. The second must be refused rather than close the owner,
  // which is the node's parent but no part of the parsed text.
  EXPECT_THROW(node->ParseXML("<a></a></a>"), Exception);
  EXPECT_EQ(owner.ChildCount(), 1);
}

TEST(XmlParse, DeepNestingNeedsNoDeepStack) {
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<d>";
  text += "dno";
  for (int i = 0; i < kDepth; ++i) text += "</d>";
  auto root = std::make_unique<TzeXMLNode>();
  root->ParseXML(text);
  const TzeXMLNode* n = root.get();
  // The root is itself the first <d>, so the count starts at 1 and the loop takes kDepth - 1
  // steps.
  int depth = 1;
  while (n->ChildCount() == 1) {
    n = n->Child(0);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(n->Text(), "dno");
  const std::string written = root->ToXML();
  // Each of the kDepth - 1 elements below the root has a two-byte CR LF before it, and each of the
  // kDepth - 1 elements with a child has another before its end tag: 4 * 199999 = 799996 extra
  // bytes.
  EXPECT_EQ(written.size(), text.size() + 2 * 2 * (kDepth - 1));
  TzeXMLNode again;
  again.ParseXML(written);
  EXPECT_EQ(again.ToXML(), written);
  root.reset();  // destroying must not recurse either
}

TEST(XmlWrite, LinesTagsAndEntities) {
  TzeXMLNode xml;
  xml.SetName("xml");
  (new TzeXMLNode(&xml))->SetName("task");
  xml.Child(0)->SetText("insert_dir");
  EXPECT_EQ(xml.ToXML(), "<xml>\r\n<task>insert_dir</task>\r\n</xml>");

  TzeXMLNode a;
  a.SetName("a");
  EXPECT_EQ(a.ToXML(), "<a></a>");
  a.SetText("uvod");
  auto* b = new TzeXMLNode(&a);
  b->SetName("b");
  b->SetText("<>&'\"");
  // It still counts as a child, so it gets its own line and makes the end tag of b start on a new
  // one.
  new TzeXMLNode(b);  // a child without a name
  EXPECT_EQ(a.ToXML(), "<a>uvod\r\n<b>&lt;&gt;&amp;&apos;&quot;\r\n<></>\r\n</b>\r\n</a>");

  TzeXMLNode raw;
  raw.SetName("R&D <x>");  // names are written as they are
  // Such a name cannot be read back, because the parser refuses a '<' inside a tag.
  EXPECT_EQ(raw.ToXML(), "<R&D <x>></R&D <x>>");
}

TEST(XmlWrite, WrittenTreeReadsBackTheSame) {
  // The first text has no line breaks, so writing it changes its layout; the tree must stay the
  // same and a second writing must change nothing more. The _cp1250 suffix covers all the joined
  // pieces of the last literal.
  const char* texts[] = {
      "<a><b>x</b><c></c></a>",
      "<a>\r\n<b>x</b>\r\n<c></c>\r\n</a>",
      "<konfiguracija><server><host>127.0.0.1</host><port>1974</port></server>"
      "<projects><project><name>Šifre</name><path>/tmp/čćžšđ</path></project></projects>"_cp1250
      "</konfiguracija>",
  };
  for (const char* text : texts) {
    TzeXMLNode first;
    first.ParseXML(text);
    const std::string written = first.ToXML();
    TzeXMLNode second;
    second.ParseXML(written);
    EXPECT_EQ(Describe(second), Describe(first)) << text;
    EXPECT_EQ(second.ToXML(), written) << text;
  }
  TzeXMLNode a;
  a.ParseXML("<a><b>x</b><c></c></a>");
  EXPECT_EQ(a.ToXML(), "<a>\r\n<b>x</b>\r\n<c></c>\r\n</a>");
}

TEST(XmlWrite, EveryByteOfATextSurvivesARoundTrip) {
  // The opening bracket shields bytes 0 to 32, which come first and would otherwise be trimmed as
  // leading blanks.
  std::string text = "[";
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  text += "]";
  TzeXMLNode node;
  node.SetName("sve");
  node.SetText(text);
  ASSERT_EQ(node.Text(), text);
  TzeXMLNode back;
  back.ParseXML(node.ToXML());
  EXPECT_EQ(back.Name(), "sve");
  EXPECT_EQ(back.Text(), text);

  // Only the outer blanks and control bytes are lost.
  node.SetText(" \r\n\tx y\r\n ");
  back.ParseXML(node.ToXML());
  EXPECT_EQ(back.Text(), "x y");
}

TEST(XmlTagKind, SlashAtTheEndWins) {
  EXPECT_EQ(TagKind("a"), TTagKind::StartTag);
  EXPECT_EQ(TagKind(""), TTagKind::StartTag);
  EXPECT_EQ(TagKind("/a"), TTagKind::EndTag);
  EXPECT_EQ(TagKind("a/"), TTagKind::EmptyElementTag);
  EXPECT_EQ(TagKind("/a/"), TTagKind::EmptyElementTag);
  // A lone slash is both first and last byte, so the result depends on the end being tested first.
  EXPECT_EQ(TagKind("/"), TTagKind::EmptyElementTag);
  EXPECT_EQ(TagKind("a/b"), TTagKind::StartTag);
}

TEST(XmlNode, SetTextTrimsOnlyTheEnds) {
  TzeXMLNode node;
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  node.SetText(std::string("\0\x01 \t\r\nsredina\r\n ostaje\x20\x1f\0", 23));
  EXPECT_EQ(node.Text(), "sredina\r\n ostaje");
  // Holds only if bytes are compared unsigned; as a signed char 0xA0 is negative and would be
  // trimmed.
  node.SetText("\xA0nbsp\xA0");  // 160 is not a control byte
  EXPECT_EQ(node.Text(), "\xA0nbsp\xA0");
  node.SetText(" \r\n ");
  EXPECT_EQ(node.Text(), "");
  node.SetName("  ime  ");
  EXPECT_EQ(node.Name(), "  ime  ");
}

// Gives each test a root whose children have the indexes 0 "project", 1 "name", 2 "Project" and 3
// "PROJECT"; the tests below rely on these positions.
class XmlChildren : public ::testing::Test {
 protected:
  XmlChildren() {
    for (const char* name : {"project", "name", "Project", "PROJECT"})
      (new TzeXMLNode(&root_))->SetName(name);
  }
  TzeXMLNode root_;
};

TEST_F(XmlChildren, IndexOfChildIgnoresCaseFromTheStart) {
  struct Case {
    const char* name;
    int start;
    int index;
  };
  // A negative start counts as 0 and one past the end finds nothing. The whole name must match, so
  // neither "nam" nor "names" finds "name".
  const Case cases[] = {
      {"project", 2, 2}, {"project", 4, -1},  {"project", -5, 0}, {"project", 1, 2},
      {"project", 3, 3}, {"NAME", 0, 1},      {"nam", 0, -1},     {"names", 0, -1},
      {"", 0, -1},       {"project", 99, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root_.IndexOfChild(c.name, c.start), c.index) << c.name << " from " << c.start;
  }
}

TEST_F(XmlChildren, CroatianLettersMatchTheirPartners) {
  (new TzeXMLNode(&root_))->SetName("Šifra_Čvora_Đak_Žaba"_cp1250);
  // The fixture's four children come first, so the new one has index 4.
  EXPECT_EQ(root_.IndexOfChild("šIFRA_čVORA_đAK_žABA"_cp1250, 0), 4);
  EXPECT_EQ(root_.IndexOfChild("Sifra_Cvora_Dak_Zaba", 0), -1);
}

TEST_F(XmlChildren, ChildOutsideTheRangeIsNone) {
  // FindChild relies on this: it passes the -1 of a failed search straight to Child.
  EXPECT_EQ(root_.Child(-1), nullptr);
  EXPECT_EQ(root_.Child(root_.ChildCount()), nullptr);
  EXPECT_EQ(root_.Child(0)->Name(), "project");
}

TEST_F(XmlChildren, FindChildCreatesOnlyWhenAsked) {
  EXPECT_EQ(root_.FindChild("PrOjEcT", false), root_.Child(0));
  EXPECT_EQ(root_.FindChild("projects", false), nullptr);
  EXPECT_EQ(root_.ChildCount(), 4);
  TzeXMLNode* created = root_.FindChild("projects", true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(root_.ChildCount(), 5);
  EXPECT_EQ(root_.Child(4), created);
  EXPECT_EQ(created->Name(), "projects");
  EXPECT_EQ(created->Parent(), &root_);
  // An existing child is returned even when creation is allowed, so repeated calls add no
  // duplicates.
  EXPECT_EQ(root_.FindChild("PROJECTS", true), created);
  EXPECT_EQ(root_.ChildCount(), 5);
}

TEST_F(XmlChildren, DestroyedChildLeavesItsParent) {
  TzeXMLNode* name = root_.Child(1);
  (new TzeXMLNode(name))->SetName("unuk");
  delete name;
  EXPECT_EQ(Describe(root_), "(project,Project,PROJECT)");
  // The first deletion moved the later children down by one, so index 2 is now "PROJECT".
  delete root_.Child(2);
  EXPECT_EQ(Describe(root_), "(project,Project)");
  ExpectLinked(root_);
}

TEST_F(XmlChildren, RemoveAndAddMoveOwnership) {
  TzeXMLNode other;
  std::unique_ptr<TzeXMLNode> taken(root_.Child(1));
  // Only detaches the node; from here the unique_ptr alone owns it.
  root_.RemoveChild(taken.get());
  EXPECT_EQ(taken->Parent(), nullptr);
  EXPECT_EQ(root_.ChildCount(), 3);
  root_.RemoveChild(taken.get());  // not a child any more: nothing happens
  EXPECT_EQ(root_.ChildCount(), 3);

  // AddChild takes ownership, so the unique_ptr has to let go of the node.
  other.AddChild(taken.release());
  EXPECT_EQ(other.Child(0)->Name(), "name");
  EXPECT_EQ(other.Child(0)->Parent(), &other);

  // Adding a child of another node moves it rather than sharing it.
  root_.AddChild(other.Child(0));
  EXPECT_EQ(other.ChildCount(), 0);
  // Three children were left in root_, so the returning node is appended at index 3, not at its
  // old place 1.
  EXPECT_EQ(root_.Child(3)->Name(), "name");
  ExpectLinked(root_);

  // A node cannot own itself or an ancestor.
  TzeXMLNode* grandchild = new TzeXMLNode(root_.Child(0));
  EXPECT_THROW(grandchild->AddChild(grandchild), Exception);
  EXPECT_THROW(grandchild->AddChild(&root_), Exception);
  // The ancestor check comes before any change, so a refused AddChild leaves the links as they
  // were.
  EXPECT_EQ(grandchild->Parent(), root_.Child(0));
}

TEST_F(XmlChildren, ClearDestroysChildrenAndKeepsNameAndText) {
  root_.SetName("korijen");
  root_.SetText("tekst");
  // Hangs a child and a grandchild below the first child, so that Clear has more than one level to
  // destroy.
  new TzeXMLNode(new TzeXMLNode(root_.Child(0)));
  root_.Clear();
  EXPECT_EQ(Describe(root_), "korijen[tekst]");
}

}  // namespace
}  // namespace zelmora
