#include "platform/root_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

// A folder of /proc holds magic links: a descriptor's entry jumps to
// whatever the descriptor is open on, past every folder on the way. Below a
// root one is refused as a link that is never followed (ELOOP), for a file
// and a folder alike, and for the last step as for one on the way.
TEST(RootFolderTest, MagicLinksAreNeverFollowed) {
  TempFolder outside;
  WriteFileBytes(outside / "secret.txt", "do not open");
  UniqueFd file(::open((outside / "secret.txt").c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd folder(::open(outside.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(file.Get(), 0);
  ASSERT_GE(folder.Get(), 0);
  RootFolder root("/proc/self/fd");
  ASSERT_TRUE(root.Ok()) << root.Error();
  for (const std::string& path :
       {std::to_string(file.Get()), std::to_string(folder.Get()) + "/secret.txt"}) {
    SCOPED_TRACE(path);
    for (int flags : {O_RDONLY, O_PATH}) {
      errno = 0;
      UniqueFd opened = root.Open(path, flags);
      const int error = errno;
      EXPECT_LT(opened.Get(), 0);
      EXPECT_EQ(error, ELOOP);
    }
  }
}

}  // namespace
}  // namespace zelmora
