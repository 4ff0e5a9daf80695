/*
 * Forces the named form of temporary files by refusing unnamed opens through a SyscallSeam, and
 * counts the refusals to show that a test really went that way.
 */
#include "testsupport/temporary_file_modes.h"

#include <errno.h>

namespace zelmora::testing {

std::string TemporaryFileModeText(TemporaryFileMode mode) {
  return mode == TemporaryFileMode::Named ? "NamedTemporaries" : "UnnamedTemporaries";
}

std::string TemporaryFileModeName(const ::testing::TestParamInfo<TemporaryFileMode>& info) {
  return TemporaryFileModeText(info.param);
}

// The handler shares ownership of the counter; refused_ must stay declared before seam_, whose
// initialiser copies it.
UnnamedFilesRefused::UnnamedFilesRefused()
    : seam_([refused = refused_](const SystemCall& call) {
        if (!OpensUnnamedFile(call)) return 0;
        if (IsOwnThread(call.Thread)) ++*refused;
        return EOPNOTSUPP;
      }) {}

bool TemporaryFileModeChoice::Use(TemporaryFileMode mode) {
  if (mode == TemporaryFileMode::Unnamed) return true;
  refused_.emplace();
  return refused_->Active();
}

void TemporaryFileModeChoice::ExpectUsed() const {
  if (refused_ && refused_->Active()) {
    EXPECT_GT(refused_->Refused(), 0) << "no temporary file was made in the named form";
  }
}

}  // namespace zelmora::testing
