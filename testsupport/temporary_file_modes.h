// Tests that run once in each form of TemporaryFile (platform/temp_file.h):
// with unnamed files, as ext4 and tmpfs give them, and with named ones, as a
// file system without unnamed files gives them. In the named form a
// temporary that a failure keeps is a visible ".zelmora-" file, which a
// check for leftovers finds; unnamed ones vanish with their descriptor
// whatever the code does. Unnamed files are refused for the whole process
// and the processes it starts (testsupport/syscall_seam.h), so the form
// holds on every thread the test makes.
//
//   class MyTest : public ::testing::TestWithParam<TemporaryFileMode> {
//     void SetUp() override { if (!mode_.Use(GetParam())) GTEST_SKIP() << ...; }
//     void TearDown() override { mode_.ExpectUsed(); }
//     TemporaryFileModeChoice mode_;
//   };
//   INSTANTIATE_TEST_SUITE_P(, MyTest, ::testing::ValuesIn(kTemporaryFileModes),
//                            TemporaryFileModeName);
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/syscall_seam.h"

namespace zelmora::testing {

enum class TemporaryFileMode { Unnamed, Named };

inline const std::vector<TemporaryFileMode> kTemporaryFileModes = {TemporaryFileMode::Unnamed,
                                                                   TemporaryFileMode::Named};

std::string TemporaryFileModeName(const ::testing::TestParamInfo<TemporaryFileMode>& info);
std::string TemporaryFileModeText(TemporaryFileMode mode);
// For gtest's messages: the form's name rather than its bytes.
inline void PrintTo(TemporaryFileMode mode, std::ostream* out) {
  *out << TemporaryFileModeText(mode);
}

// While alive, every unnamed file asked for fails with EOPNOTSUPP, as on a
// file system that has none.
class UnnamedFilesRefused {
 public:
  UnnamedFilesRefused();
  bool Active() const { return seam_.Active(); }
  // Unnamed files refused to this process so far (those of the processes
  // it started are refused too, not counted).
  int Refused() const { return *refused_; }

 private:
  std::shared_ptr<std::atomic<int>> refused_ = std::make_shared<std::atomic<int>>(0);
  SyscallSeam seam_;
};

class TemporaryFileModeChoice {
 public:
  // Takes `mode` until this object ends; false when the named form cannot
  // be forced here (the test should skip).
  bool Use(TemporaryFileMode mode);
  // In the named form, at least one temporary file of this process was
  // made named: the test went through the form it claims.
  void ExpectUsed() const;

 private:
  std::optional<UnnamedFilesRefused> refused_;
};

}  // namespace zelmora::testing
