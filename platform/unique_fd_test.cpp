#include "platform/unique_fd.h"

#include <fcntl.h>

#include <gtest/gtest.h>

namespace zelmora {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Each descriptor is closed once: by the owner that holds it last, by a
// replacing assignment, or by Close, and never again after being moved away.
TEST(UniqueFdTest, EveryDescriptorIsClosedOnceByItsLastOwner) {
  int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    UniqueFd holder(first);
    UniqueFd moved(std::move(holder));
    EXPECT_EQ(holder.Get(), -1);
    EXPECT_EQ(moved.Get(), first);
    moved = UniqueFd(second);  // the replaced descriptor goes at once
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(second));
    EXPECT_EQ(moved.Get(), second);
  }
  EXPECT_FALSE(IsOpen(second));

  UniqueFd closing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_GE(closing.Get(), 0);
  int fd = closing.Get();
  EXPECT_EQ(closing.Close(), 0);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(closing.Get(), -1);
  EXPECT_EQ(closing.Close(), -1);  // nothing left to close
}

}  // namespace
}  // namespace zelmora
