/*
 * Runs a body in a forked child under a seccomp filter, which cannot be taken off again and so is
 * kept out of the test's own process. The body's answer comes back as exit status 0 or 1.
 * LeaveTemporaryFile compares the folder's entries before and after such a child to find the name
 * left behind.
 */
#include "testsupport/without_unnamed_files.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "platform/temp_file.h"
#include "testsupport/folder_contents.h"

namespace zelmora::testing {

namespace {

// openat with the O_TMPFILE bit gets EOPNOTSUPP; everything else passes.
bool RefuseUnnamedFiles() {
  // With O_DIRECTORY left in, the mask would also refuse the folder open that LeaveTemporaryFile
  // makes in the child.
  constexpr unsigned kTmpFileBit = O_TMPFILE & ~O_DIRECTORY;
  // Both failed tests must land on the allow at index 5: 2 + 3 from the call number, 4 + 1 from
  // the flag.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      // The low half of the flags argument.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFileBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

bool InChildWithoutUnnamedFiles(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  // If the filter cannot be installed, body does not run and the result is false.
  if (child == 0) ::_exit(RefuseUnnamedFiles() && body() ? 0 : 1);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string LeaveTemporaryFile(const std::string& folder) {
  const std::vector<std::string> before = EntryNames(folder);
  const bool made = InChildWithoutUnnamedFiles([&folder] {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Never destroyed: the process ends as if killed mid-write.
    auto* file = new TemporaryFile(fd);
    file->Write("half", 4);
    return file->Ok();
  });
  std::vector<std::string> added;
  for (const std::string& name : EntryNames(folder))
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  return made && added.size() == 1 ? added[0] : std::string();
}

}  // namespace zelmora::testing
