#include "platform/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_ops.h"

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

// The one rule for a file and for its folder: the right type, an owner the
// program trusts, and nobody else allowed to write. Read when it holds.
TrustedFile Judge(const struct stat& st, bool folder) {
  TrustedFile file;
  file.InFolder = folder;
  file.Owner = st.st_uid;
  file.Mode = st.st_mode & 07777;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    file.State = TrustedFileState::NotRegular;
  } else if (st.st_uid != ProgramUser() && st.st_uid != 0) {
    file.State = TrustedFileState::OtherOwner;
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    file.State = TrustedFileState::Writable;
  } else {
    file.State = TrustedFileState::Read;
  }
  return file;
}

// The entry as it stands, not followed: Missing, Link, NotRegular, or the
// judgement of a regular file.
TrustedFile LookAt(int folder, const std::string& name) {
  // A FIFO or a device is turned away before it is opened: opening one can
  // wait or act, whatever the flags.
  struct stat entry;
  if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return FailedAt(errno);
  if (S_ISLNK(entry.st_mode)) return Refused(TrustedFileState::Link);
  if (!S_ISREG(entry.st_mode)) return Refused(TrustedFileState::NotRegular);
  return Judge(entry, false);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint32_t ProgramUser() { return ::geteuid(); }

TrustedFile OpenTrustedFolder(const std::string& path, bool make_missing, UniqueFd& folder) {
  folder = UniqueFd();
  ChaseRefusal refusal;
  UniqueFd reached;
  const int error = ChaseFolder(path, make_missing, reached, refusal, 0700);
  TrustedFile verdict;
  if (error == ENOLINK) {
    verdict = Refused(TrustedFileState::Unsafe);
    verdict.Refusal = refusal;
  } else if (error == ENOTDIR) {
    verdict = Refused(TrustedFileState::NotRegular);
  } else if (error != 0) {
    verdict =
        Refused(error == ENOENT ? TrustedFileState::Missing : TrustedFileState::Unreadable, error);
  } else {
    struct stat st;
    if (::fstat(reached.Get(), &st) != 0) {
      verdict = Refused(TrustedFileState::Unreadable, errno);
    } else {
      verdict = Judge(st, true);
    }
  }
  verdict.InFolder = true;
  if (verdict.State == TrustedFileState::Read) folder = std::move(reached);
  return verdict;
}

TrustedFile CheckReplaceableAt(int folder, const std::string& name) { return LookAt(folder, name); }

TrustedFile ReadTrustedFile(const std::string& path, size_t limit) {
  UniqueFd folder;
  TrustedFile verdict = OpenTrustedFolder(FolderOf(path), false, folder);
  if (verdict.State != TrustedFileState::Read) return verdict;
  return ReadTrustedFileAt(folder.Get(), BaseName(path), limit);
}

TrustedFile ReadTrustedFileAt(int folder, const std::string& name, size_t limit) {
  if (TrustedFile entry = LookAt(folder, name); entry.State != TrustedFileState::Read) {
    return entry;
  }
  UniqueFd fd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return FailedAt(errno);
  // What was opened decides: the entry may have been replaced meanwhile.
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return Refused(TrustedFileState::Unreadable, errno);
  TrustedFile file = Judge(st, false);
  if (file.State == TrustedFileState::Read && static_cast<uint64_t>(st.st_size) > limit) {
    file.State = TrustedFileState::TooLarge;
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
