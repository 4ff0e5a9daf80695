#include "platform/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/unique_fd.h"

namespace zelmora {

namespace {

TrustedFile Refused(TrustedFileState state, int error = 0) {
  TrustedFile file;
  file.State = state;
  file.Error = error;
  return file;
}

TrustedFile FailedAt(int error) {
  if (error == ENOENT) return Refused(TrustedFileState::Missing);
  // O_NOFOLLOW's answer to a link in the last place.
  if (error == ELOOP) return Refused(TrustedFileState::Link);
  return Refused(TrustedFileState::Unreadable, error);
}

}  // namespace

uint32_t ProgramUser() { return ::geteuid(); }

TrustedFile ReadTrustedFile(const std::string& path, size_t limit) {
  // A FIFO or a device is turned away before it is opened: opening one can
  // wait or act, whatever the flags.
  struct stat entry;
  if (::lstat(path.c_str(), &entry) != 0) return FailedAt(errno);
  if (S_ISLNK(entry.st_mode)) return Refused(TrustedFileState::Link);
  if (!S_ISREG(entry.st_mode)) return Refused(TrustedFileState::NotRegular);

  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return FailedAt(errno);
  // What was opened decides: the entry may have been replaced meanwhile.
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return Refused(TrustedFileState::Unreadable, errno);
  TrustedFile file;
  file.Owner = st.st_uid;
  file.Mode = st.st_mode & 07777;
  if (!S_ISREG(st.st_mode)) {
    file.State = TrustedFileState::NotRegular;
  } else if (st.st_uid != ProgramUser() && st.st_uid != 0) {
    file.State = TrustedFileState::OtherOwner;
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    file.State = TrustedFileState::Writable;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    file.State = TrustedFileState::TooLarge;
  } else {
    file.State = TrustedFileState::Read;
  }
  if (file.State != TrustedFileState::Read) return file;

  // Read one byte past the size (and the limit), so that a file grown since
  // fstat shows.
  file.Bytes.resize(std::min(static_cast<size_t>(st.st_size), limit) + 1);
  size_t have = 0;
  for (;;) {
    if (have == file.Bytes.size()) {
      if (have > limit) break;
      file.Bytes.resize(std::min(have * 2, limit + 1));
    }
    ssize_t n = ::read(fd.Get(), file.Bytes.data() + have, file.Bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      file.Error = errno;
      file.State = TrustedFileState::Unreadable;
      file.Bytes.clear();
      return file;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > limit) {
    file.State = TrustedFileState::TooLarge;
    file.Bytes.clear();
    return file;
  }
  file.Bytes.resize(have);
  return file;
}

}  // namespace zelmora
