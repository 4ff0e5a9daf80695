/*
 * Checks that the resident set grows once a large block has been written.
 */
#include "platform/process_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace zelmora {
namespace {

TEST(ProcessMemoryTest, ResidentSetFollowsPagesTouched) {
  const uint64_t before = ResidentMemoryBytes();
  EXPECT_GT(before, 0u);
  constexpr size_t kSize = size_t{64} << 20;
  auto block = std::make_unique<char[]>(kSize);
  std::memset(block.get(), 1, kSize);
  const uint64_t after = ResidentMemoryBytes();
  // Volatile read so that the writes stay.
  EXPECT_EQ(static_cast<volatile char*>(block.get())[kSize - 1], 1);
  // Half of the 64 MiB is asked for, which leaves room for other pages of the process to drop out
  // meanwhile.
  EXPECT_GE(after, before + kSize / 2);
}

}  // namespace
}  // namespace zelmora
