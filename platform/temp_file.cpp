#include "platform/temp_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace zelmora {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// A large file's bytes are sent on to the disk in pieces of this size while
// the rest is still arriving, so that the flush which must precede setting
// its time finds little left to write.
constexpr uint64_t kWritebackPiece = 8 * 1024 * 1024;

constexpr std::string_view kPrefix = ".zelmora-";
constexpr std::string_view kSuffix = ".tmp";
constexpr size_t kSuffixLength = 6;
// The mark of a named temporary file while it is ours. A user's file of the
// same name never has it, since the tag is taken off before our file gets
// its final name, and `cp` without -a or --preserve=xattr drops it.
constexpr const char* kTag = "user.zelmora.temporary";
constexpr char kTagValue = '1';

std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string s(kSuffixLength, 'x');
  for (char& c : s) c = kChars[generator() % (sizeof kChars - 1)];
  return s;
}

bool IsSuffixChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A file opened with O_TMPFILE gets its name through its /proc/self/fd
// entry; without /proc the named form is used.
bool CanNameAnonymousFiles() {
  static const bool available = ::access("/proc/self/fd", F_OK) == 0;
  return available;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

bool IsTemporaryFileName(std::string_view name) {
  if (name.size() != kPrefix.size() + kSuffixLength + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  if (name.substr(kPrefix.size() + kSuffixLength) != kSuffix) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.begin() + kPrefix.size() + kSuffixLength,
                     IsSuffixChar);
}

bool IsLeftTemporaryFile(int folder, const std::string& name) {
  if (!IsTemporaryFileName(name)) return false;
  // Only a regular file is opened (never a device or a pipe that happens to
  // bear the name), and never through a link.
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return false;
  const UniqueFd fd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  char value[2];
  const ssize_t size = ::fgetxattr(fd.Get(), kTag, value, sizeof value);
  const bool same = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
  return same && size == 1 && value[0] == kTagValue;
}

TemporaryFile::TemporaryFile(int folder) : folder_(folder) {
  // An unnamed file first: it needs no name of its own in the folder (one
  // directory entry less to write and remove per file), and a crash leaves
  // nothing behind. File systems without unnamed files get a named one.
  // Either takes the default rights (0666 & umask), as the user's own file.
  if (CanNameAnonymousFiles()) {
    fd_ = UniqueFd(::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (fd_.Get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error_ = errno;
      return;
    }
  }
  if (fd_.Get() < 0) OpenNamed();
  if (fd_.Get() < 0) {
    error_ = errno;
    return;
  }
  buffer_ = new char[kBufferSize];
}

void TemporaryFile::OpenNamed() {
  // Our own names rather than mkstemp, whose files get mode 0600.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name_ = NewName();
    fd_ = UniqueFd(::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_.Get() >= 0 || errno != EEXIST) break;
  }
  if (fd_.Get() < 0) {
    name_.clear();
    return;
  }
  Tag();
}

void TemporaryFile::Tag() {
  // Where the file system keeps no user attributes (ENOTSUP: FAT, some
  // network and older tmpfs mounts) the file stays untagged: a crash then
  // leaves it behind as an ordinary file, listed and left to the server,
  // rather than any file of that name being taken for ours. Any other
  // failure is treated the same way.
  tagged_ = ::fsetxattr(fd_.Get(), kTag, &kTagValue, 1, 0) == 0;
}

int TemporaryFile::Untag() {
  if (!tagged_) return 0;
  if (::fremovexattr(fd_.Get(), kTag) != 0 && errno != ENODATA) return errno;
  tagged_ = false;
  return 0;
}

std::string TemporaryFile::NewName() const {
  return std::string(kPrefix) + RandomSuffix() + std::string(kSuffix);
}

TemporaryFile::~TemporaryFile() {
  Discard();
  delete[] buffer_;
}

void TemporaryFile::Write(const char* data, size_t size) {
  if (!Ok()) return;
  if (used_ + size > kBufferSize) Flush();
  if (size >= kBufferSize) {
    while (Ok() && size > 0) {
      ssize_t n = ::write(fd_.Get(), data, size);
      if (n < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      data += n;
      size -= static_cast<size_t>(n);
      Written(static_cast<size_t>(n));
    }
    return;
  }
  std::copy(data, data + size, buffer_ + used_);
  used_ += size;
}

void TemporaryFile::Flush() {
  size_t done = 0;
  while (Ok() && done < used_) {
    ssize_t n = ::write(fd_.Get(), buffer_ + done, used_ - done);
    if (n < 0) {
      if (errno != EINTR) error_ = errno;
      continue;
    }
    done += static_cast<size_t>(n);
    Written(static_cast<size_t>(n));
  }
  used_ = 0;
}

void TemporaryFile::Written(size_t count) {
  written_ += count;
  if (written_ - writeback_from_ < kWritebackPiece) return;
  // Only starts the write-back (no waiting for it); a file system without
  // it just writes later.
  ::sync_file_range(fd_.Get(), static_cast<off_t>(writeback_from_),
                    static_cast<off_t>(written_ - writeback_from_), SYNC_FILE_RANGE_WRITE);
  writeback_from_ = written_;
}

int TemporaryFile::Commit(const std::string& name) {
  if (fd_.Get() < 0) return error_ ? error_ : EBADF;
  Flush();
  if (name_.empty() && error_ == 0) CommitUnnamed(name);
  // The file is about to become the target, which may itself bear a
  // temporary's name (a server's file called so): it must not keep our tag.
  if (!name_.empty() && error_ == 0) error_ = Untag();
  // close reports late write errors of some file systems (NFS); those have
  // no unnamed files, so there the file is still under its temporary name
  // and the error leaves the target as it was.
  if (fd_.Close() != 0 && error_ == 0) error_ = errno;
  if (!name_.empty()) {
    if (error_ == 0 && ::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0)
      error_ = errno;
    if (error_ != 0) ::unlinkat(folder_, name_.c_str(), 0);
    name_.clear();
  }
  return error_;
}

void TemporaryFile::CommitUnnamed(const std::string& target) {
  // A new file gets the target's name in one step. Where the target exists
  // already the file gets a temporary name first and then replaces the
  // target by rename, which is atomic where linking over it is impossible.
  const std::string source = DescriptorPath(fd_.Get());
  if (::linkat(AT_FDCWD, source.c_str(), folder_, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  if (errno != EEXIST) {
    error_ = errno;
    return;
  }
  // Tagged before it gets a name, so that no moment leaves an untagged
  // temporary behind.
  Tag();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = NewName();
    if (::linkat(AT_FDCWD, source.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      name_ = std::move(name);  // renamed over the target by Commit
      return;
    }
    if (errno != EEXIST) break;
  }
  error_ = errno;
}

void TemporaryFile::Discard() {
  fd_ = UniqueFd();
  if (!name_.empty()) {
    ::unlinkat(folder_, name_.c_str(), 0);
    name_.clear();
  }
}

}  // namespace zelmora
