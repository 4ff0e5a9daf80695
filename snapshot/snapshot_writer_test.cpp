// The snapshot written while the folder is walked is the text of the node
// tree made from the scanned file tree, byte for byte, with the same notices
// in the same order, whether the spool keeps it in memory or in a file.
#include "snapshot/snapshot_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/root_folder.h"
#include "platform/spool.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "testsupport/temp_folder.h"
#include "xml/xml_node.h"

namespace zelmora {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

struct Taken {
  std::string text;
  std::vector<std::string> notices;
};

// The text through the file tree and the node tree.
Taken FromNodeTree(const std::string& path, TFileTimeZone zone) {
  Taken taken;
  TDirectory root;
  TLoader::LoadFromFolder(
      path, &root, [&](const std::string& m) { taken.notices.push_back(m); },
      TStaleTemporaries::Keep, zone);
  TzeXMLNode xml;
  xml.SetName("xml");
  TLoader::AddDirectoryNodes(&xml, &root);
  taken.text = xml.ToXML();
  return taken;
}

// The text written while walking, through a spool with the given threshold.
Taken Streamed(const std::string& path, TFileTimeZone zone, size_t threshold,
               const std::string& spool_folder, bool* in_file = nullptr) {
  Taken taken;
  RootFolder root(path);
  Spool spool(threshold, spool_folder);
  TScanNotice notice = [&](const std::string& m) { taken.notices.push_back(m); };
  WriteSnapshot(root, [&spool](std::string_view piece) { spool.Append(piece); },
                {notice, TStaleTemporaries::Keep, zone});
  if (in_file) *in_file = spool.InFile();
  taken.text.resize(spool.Size());
  size_t n = spool.ReadAt(0, taken.text.data(), taken.text.size());
  EXPECT_EQ(n, taken.text.size());
  return taken;
}

class SnapshotWriter : public ::testing::Test {
 protected:
  // Nested and empty folders, names with entities, blanks at a name's ends,
  // Croatian names, names without a Windows-1250 form, links leading
  // outside and back up, and a folder whose files pass one piece of text.
  void MakeFixture() {
    const std::string p = project.Path();
    MakeDir(p + "/docs");
    MakeDir(p + "/docs/sub");
    MakeDir(p + "/docs/empty");
    MakeDir(p + "/prazno");
    WriteFileBytes(p + "/docs/a.txt", "a");
    WriteFileBytes(p + "/docs/sub/deep.txt", "d");
    WriteFileBytes(p + "/Tom's notes.txt", "");
    WriteFileBytes(p + "/<a&b> \"q\".txt", "");
    WriteFileBytes(p + "/  razmak.txt ", "");
    WriteFileBytes(p + "/" + Cp1250ToUtf8("čćž šđ ČĆŽŠĐ.txt"_cp1250), "");
    MakeDir(p + "/" + Cp1250ToUtf8("mapa đ"_cp1250));
    WriteFileBytes(p + "/" + Cp1250ToUtf8("mapa đ/ž.txt"_cp1250), "");
    WriteFileBytes(p + "/\xE6\x97\xA5.txt", "");   // 日: no Windows-1250 form
    MakeDir(p + "/\xE2\x82\xAC\xF0\x9F\x98\x80");  // €😀
    WriteFileBytes(p + "/\xE2\x82\xAC\xF0\x9F\x98\x80/unutra", "");
    WriteFileBytes(outside / "tajna", "");
    ASSERT_EQ(symlink(outside.Path().c_str(), (p + "/docs/van").c_str()), 0);
    ASSERT_EQ(symlink("..", (p + "/docs/sub/gore").c_str()), 0);
    MakeDir(p + "/many");
    for (int i = 0; i < 900; ++i) WriteFileBytes(p + "/many/f" + std::to_string(i), "");
  }

  TempFolder project;
  TempFolder outside;
  TempFolder spools;
  TFileTimeZone zone = TFileTimeZone::Current();
};

TEST_F(SnapshotWriter, IsTheNodeTreesTextForEveryFixture) {
  MakeFixture();
  const Taken expected = FromNodeTree(project.Path(), zone);
  ASSERT_GT(expected.text.size(), 64u * 1024);  // more than one piece
  // One summary: 日, €😀, the link outside, the link back up and the name
  // with blanks at its ends.
  ASSERT_EQ(expected.notices.size(), 1u);
  EXPECT_NE(expected.notices[0].find("izostavljeno je stavki: 5, npr. "), std::string::npos)
      << expected.notices[0];
  const Taken streamed = Streamed(project.Path(), zone, Spool::kDefaultThreshold, spools.Path());
  EXPECT_EQ(streamed.text, expected.text);
  EXPECT_EQ(streamed.notices, expected.notices);
  EXPECT_NE(expected.text.find("<name>Tom&apos;s notes.txt</name>"), std::string::npos);
  EXPECT_NE(expected.text.find("<name>&lt;a&amp;b&gt; &quot;q&quot;.txt</name>"),
            std::string::npos);
  EXPECT_EQ(expected.text.find("razmak.txt"), std::string::npos);
  EXPECT_NE(expected.text.find("<name>čćž šđ ČĆŽŠĐ.txt</name>"_cp1250), std::string::npos);
}

TEST_F(SnapshotWriter, EmptyAndMissingFoldersGiveTheEmptySnapshot) {
  for (const std::string& path : {project.Path(), project / "nema"}) {
    EXPECT_EQ(Streamed(path, zone, Spool::kDefaultThreshold, spools.Path()).text, "<xml></xml>");
  }
  MakeDir(project / "prazno");
  EXPECT_EQ(Streamed(project.Path(), zone, Spool::kDefaultThreshold, spools.Path()).text,
            FromNodeTree(project.Path(), zone).text);
}

TEST_F(SnapshotWriter, IsTheSameJustBelowAtAndAboveTheSpoolThreshold) {
  MakeFixture();
  const Taken expected = FromNodeTree(project.Path(), zone);
  const size_t size = expected.text.size();
  struct Case {
    size_t threshold;
    bool in_file;
  };
  // A snapshot just below the threshold, at it, and just above it.
  for (const Case& c :
       {Case{size + 1, false}, Case{size, false}, Case{size - 1, true}, Case{1, true}}) {
    SCOPED_TRACE(c.threshold);
    bool in_file = false;
    const Taken streamed = Streamed(project.Path(), zone, c.threshold, spools.Path(), &in_file);
    EXPECT_EQ(in_file, c.in_file);
    EXPECT_EQ(streamed.text, expected.text);
    EXPECT_EQ(streamed.notices, expected.notices);
  }
}

}  // namespace
}  // namespace zelmora
