// Resolving paths whose last parts may not exist yet: links followed where
// the parts exist, "." and ".." taken, the missing rest joined as written.
#include "platform/resolve_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

TEST(ResolvePathTest, FollowsLinksThroughWhatExistsAndJoinsTheRest) {
  testing::TempFolder temp;
  const std::string t = temp.Path();
  const std::string c = std::filesystem::canonical(t).string();  // /tmp may be a link itself
  const std::string parent = c.substr(0, c.rfind('/'));
  ASSERT_EQ(::mkdir((t + "/a").c_str(), 0755), 0);
  testing::WriteFileBytes(t + "/f", "x");
  for (auto [name, target] : {std::pair<std::string, std::string>{"l", "a"},
                              {"abs", t + "/a"},
                              {"up", ".."},
                              {"x", "x"},
                              {"d", "nema/dalje"}}) {
    ASSERT_EQ(::symlink(target.c_str(), (t + "/" + name).c_str()), 0) << name;
  }
  struct Case {
    std::string path, resolved;
  } cases[] = {
      {t + "/a", c + "/a"},
      {t + "/l/b", c + "/a/b"},
      {t + "//abs/./b/", c + "/a/b"},
      {t + "/l/../a", c + "/a"},  // ".." of the link's target, as the kernel takes it
      {t + "/up/novo", parent + "/novo"},
      {t + "/nema/../../novo", parent + "/novo"},
      {t + "/d", c + "/nema/dalje"},  // a dangling link leads where it points
      {t + "/x/y", c + "/x/y"},       // a loop ends the look-up
      {t + "/f/g", c + "/f/g"},
      {"//", "/"},
      {"/..", "/"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ResolvePath(k.path), k.resolved) << k.path;
  }
  EXPECT_EQ(LexicalPath(t + "/l/../a/./b//"), t + "/a/b");  // no look at the disk
}

}  // namespace
}  // namespace zelmora
