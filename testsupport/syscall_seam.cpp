/*
 * Holds chosen system calls with one seccomp filter, installed for the whole process by the first
 * seam, and answers them from a detached thread. A held call reaches Serve, which copies its
 * number, arguments and thread id into a SystemCall, asks the current handler, and sends back an
 * errno value or leave to continue. Seams only swap that handler under handler_mutex; the filter
 * and the thread outlive them.
 */
#include "testsupport/syscall_seam.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace zelmora::testing {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

Mutex handler_mutex;
SyscallSeam::Handler current_handler GUARDED_BY(handler_mutex);

void Serve(int listener) {
  seccomp_notif_sizes sizes{};
  if (::syscall(__NR_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return;
  // The kernel's structures may be larger than those of the headers compiled against, so the
  // larger size is taken.
  std::vector<char> request_bytes(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
  std::vector<char> response_bytes(
      std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
  auto* request = reinterpret_cast<seccomp_notif*>(request_bytes.data());
  auto* response = reinterpret_cast<seccomp_notif_resp*>(response_bytes.data());
  for (;;) {
    // The kernel refuses a receive buffer that is not zeroed.
    std::memset(request, 0, request_bytes.size());
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
      // ENOENT here means the caller was killed or interrupted before its request could be
      // fetched; the next one may still come.
      if (errno == EINTR || errno == ENOENT) continue;
      return;
    }
    SystemCall call{request->data.nr, {}, static_cast<pid_t>(request->pid)};
    std::memcpy(call.Args, request->data.args, sizeof call.Args);
    int error = 0;
    {
      // Held while the handler runs, so a seam's destructor waits for it and what it captured can
      // then go.
      const MutexLock lock(handler_mutex);
      if (current_handler) error = current_handler(call);
    }
    // The kernel rejects a CONTINUE answer whose error or val is not zero, so nothing of the
    // previous answer may remain.
    std::memset(response, 0, response_bytes.size());
    response->id = request->id;
    if (error != 0)
      response->error = -error;
    else
      response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // ENOENT: the caller was interrupted meanwhile and no longer waits.
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
  }
}

// O_TMPFILE contains O_DIRECTORY; left in, it would make every plain open of a directory match
// too.
constexpr uint32_t kTmpFileBit = O_TMPFILE & ~O_DIRECTORY;
constexpr uint32_t kNoFollowBits = O_NOFOLLOW | O_NOCTTY;

bool Install() {
  // Jumps count from the following instruction, so an added or removed line shifts them: syncfs at
  // index 3 jumps 6 to index 10 (notify), a foreign architecture at index 1 jumps 9 to index 11
  // (allow).
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 9),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_syncfs, 6, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_utimensat, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 5),
      // The low half of the flags argument.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFileBit, 2, 0),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kNoFollowBits),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNoFollowBits, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Lets a process without privileges install a filter.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  // Every thread of the process gets the filter, those that run already
  // included.
  const int listener =
      static_cast<int>(::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER,
                                 SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_TSYNC |
                                     SECCOMP_FILTER_FLAG_TSYNC_ESRCH,
                                 &program));
  // With TSYNC_ESRCH a thread that cannot be synchronised gives -1, not its thread id, which would
  // pass for a descriptor here.
  if (listener < 0) return false;
  // This thread inherits the filter: a held call made by the handler would wait for an answer only
  // this thread can give.
  std::thread(Serve, listener).detach();
  return true;
}

}  // namespace

SyscallSeam::SyscallSeam(Handler handler) {
  // Tried once per process; a failure is remembered, not retried.
  static const bool installed = Install();
  active_ = installed;
  const MutexLock lock(handler_mutex);
  current_handler = active_ ? std::move(handler) : Handler();
}

SyscallSeam::~SyscallSeam() {
  const MutexLock lock(handler_mutex);
  current_handler = Handler();
}

bool IsOwnThread(pid_t thread) {
  return ::access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) == 0;
}

bool OpensUnnamedFile(const SystemCall& call) {
  return call.Number == __NR_openat && (static_cast<uint32_t>(call.Args[2]) & kTmpFileBit) != 0;
}

bool OpensWithoutFollowing(const SystemCall& call) {
  return call.Number == __NR_openat && !OpensUnnamedFile(call) &&
         (static_cast<uint32_t>(call.Args[2]) & kNoFollowBits) == kNoFollowBits;
}

std::string ArgumentText(const SystemCall& call, int index) {
  constexpr size_t kMost = 4095;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::string text;
  uintptr_t at = static_cast<uintptr_t>(call.Args[index]);
  // Page by page: the kernel copies no part of a range that crosses into
  // memory that is not mapped.
  while (text.size() < kMost) {
    char buffer[4096];
    // Example with 4096-byte pages: an address 16 bytes before a page's end reads 16 bytes, then
    // 4079, the rest of kMost.
    size_t want = std::min({page - at % page, sizeof buffer, kMost - text.size()});
    const iovec local{buffer, want};
    const iovec remote{reinterpret_cast<void*>(at), want};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    // Unreadable memory ends the text with what was copied so far, perhaps nothing.
    if (got <= 0) break;
    const size_t length = strnlen(buffer, static_cast<size_t>(got));
    text.append(buffer, length);
    if (length < static_cast<size_t>(got)) break;
    at += static_cast<uintptr_t>(got);
  }
  return text;
}

}  // namespace zelmora::testing
