#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {

// Messages name the path as the system's text (Windows-1250).
Exception FileError(const char* format, const std::string& path, int error_number) {
  return Exception(
      Format(format, {Utf8ToCp1250Lossy(path), Utf8ToCp1250Lossy(SystemErrorText(error_number))}));
}

constexpr const char* kOpenError = "Cannot open file \"%s\". %s";
constexpr const char* kReadError = "Error reading file \"%s\". %s";
constexpr const char* kCreateError = "Cannot create file \"%s\". %s";
constexpr const char* kWriteError = "Error writing file \"%s\". %s";

// A name for the new file beside the target, hidden and unlikely to
// collide; O_EXCL makes a collision a retry, never a shared file.
std::string TemporaryNameFor(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%d.%u.%08x", static_cast<int>(::getpid()),
                counter.fetch_add(1), static_cast<unsigned>(random()));
  return "." + name + suffix + ".tmp";
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The file's bytes; with `missing_is_none` a file that is not there gives
// nullopt.
std::optional<std::string> ReadFile(const std::string& path, bool missing_is_none) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    if (missing_is_none && errno == ENOENT) return std::nullopt;
    throw FileError(kOpenError, path, errno);
  }
  std::string bytes;
  struct stat st;
  if (::fstat(file.Get(), &st) == 0 && st.st_size > 0)
    bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(kReadError, path, errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::optional<std::string> bytes = ReadFile(path, false);
  return std::move(*bytes);
}

int ReadableFileError(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) return errno;
  struct stat st;
  if (::fstat(file.Get(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

std::optional<std::string> ReadFileIfPresent(const std::string& path) {
  return ReadFile(path, true);
}

Exception FileOpenError(const std::string& path, int error_number) {
  return FileError(kOpenError, path, error_number);
}

Exception FileCreationError(const std::string& path, int error_number) {
  return FileError(kCreateError, path, error_number);
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
  UniqueFd folder(::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) throw FileError(kCreateError, path, errno);
  const size_t slash = path.rfind('/');
  ReplaceFileContentsAt(folder.Get(), slash == std::string::npos ? path : path.substr(slash + 1),
                        path, bytes);
}

void ReplaceFileContentsAt(int folder, const std::string& name, const std::string& path,
                           std::string_view bytes, std::optional<uint32_t> mode) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryNameFor(name);
    fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode ? 0600 : 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw FileError(kCreateError, path, errno);
  UniqueFd file(fd);

  // From here on every failure removes the new file.
  auto fail = [&](const char* format, int error_number) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return FileError(format, path, error_number);
  };

  // The old file's mode and, where we may, its owner: a file that only root
  // could change before must not become writable by others now. A link in
  // its place lends nothing.
  struct stat old_file;
  if (mode) {
    if (::fchmod(file.Get(), *mode & 07777) != 0) throw fail(kCreateError, errno);
  } else if (::fstatat(folder, name.c_str(), &old_file, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISREG(old_file.st_mode)) {
    if (::fchmod(file.Get(), old_file.st_mode & 07777 & ~(S_IWGRP | S_IWOTH)) != 0) {
      throw fail(kCreateError, errno);
    }
    if (old_file.st_uid != ::geteuid() || old_file.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(file.Get(), old_file.st_uid, old_file.st_gid);
    }
  }
  if (!WriteAll(file.Get(), bytes)) throw fail(kWriteError, errno);
  if (::fsync(file.Get()) != 0) throw fail(kWriteError, errno);
  if (file.Close() != 0) throw fail(kWriteError, errno);
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    throw fail(kCreateError, errno);
  }

  // Make the rename itself durable; the content is already on disk, so a
  // failure here is not worth failing the save for.
  UniqueFd entries(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (entries.Get() >= 0) ::fsync(entries.Get());
}

}  // namespace zelmora
