#include "platform/temp_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

bool IsTemporaryFileName(std::string_view name) {
  if (name.size() != kPrefix.size() + kSuffixLength + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  if (name.substr(kPrefix.size() + kSuffixLength) != kSuffix) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.begin() + kPrefix.size() + kSuffixLength,
                     IsSuffixChar);
}

TemporaryFile::TemporaryFile(const std::string& folder) {
  // Our own names rather than mkstemp, whose files get mode 0600: the file
  // ends up as the user's file and takes the default rights (0666 & umask).
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = folder + "/" + std::string(kPrefix) + RandomSuffix() + std::string(kSuffix);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = errno;
    path_.clear();
    return;
  }
  buffer_ = new char[kBufferSize];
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
      ssize_t n = ::write(fd_, data, size);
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
    ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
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
  ::sync_file_range(fd_, static_cast<off_t>(writeback_from_),
                    static_cast<off_t>(written_ - writeback_from_), SYNC_FILE_RANGE_WRITE);
  writeback_from_ = written_;
}

int TemporaryFile::Commit(const std::string& target) {
  if (fd_ < 0) return error_ ? error_ : EBADF;
  Flush();
  // close reports late write errors of some file systems (NFS, quotas).
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && ::rename(path_.c_str(), target.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    ::unlink(path_.c_str());
  }
  path_.clear();
  return error_;
}

void TemporaryFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

}  // namespace zelmora
