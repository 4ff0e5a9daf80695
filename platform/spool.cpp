#include "platform/spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace zelmora {

namespace {

// Bytes gathered in memory before one write to the file.
constexpr size_t kWriteBuffer = 1024 * 1024;

// An unnamed file in `folder` that only this process may read (the bytes
// name the project's files); -1 with errno set on failure.
int OpenUnnamed(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, removed at once.
  std::string pattern = folder + "/.zelmora-spool-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

Spool::Spool(size_t threshold, std::string folder)
    : threshold_(threshold), folder_(std::move(folder)) {}

void Spool::Append(std::string_view bytes) {
  if (!InFile() && memory_.size() + bytes.size() > threshold_) MoveToFile();
  memory_.append(bytes.data(), bytes.size());
  size_ += bytes.size();
  if (InFile() && memory_.size() >= kWriteBuffer) Flush();
}

void Spool::MoveToFile() {
  int error = 0;
  for (const std::string& folder : folder_.empty() ? std::vector<std::string>{"/var/tmp", "/tmp"}
                                                   : std::vector<std::string>{folder_}) {
    file_ = UniqueFd(OpenUnnamed(folder));
    if (InFile()) break;
    error = errno;
  }
  if (!InFile()) {
    throw Exception(Format("Privremenu datoteku nije moguće stvoriti: %s"_cp1250,
                           {Utf8ToCp1250Lossy(SystemErrorText(error))}));
  }
  Flush();
  // From here on memory_ only gathers bytes for the next write.
  std::string().swap(memory_);
  memory_.reserve(kWriteBuffer);
}

void Spool::Flush() {
  size_t done = 0;
  while (done < memory_.size()) {
    ssize_t n = ::write(file_.Get(), memory_.data() + done, memory_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      throw Exception(Format("Pisanje u privremenu datoteku nije uspjelo: %s",
                             {Utf8ToCp1250Lossy(SystemErrorText(error))}));
    }
    done += static_cast<size_t>(n);
  }
  memory_.clear();
}

size_t Spool::ReadAt(uint64_t offset, char* buffer, size_t capacity) {
  if (offset >= size_) return 0;
  capacity = static_cast<size_t>(std::min<uint64_t>(capacity, size_ - offset));
  if (!InFile()) {
    memory_.copy(buffer, capacity, static_cast<size_t>(offset));
    return capacity;
  }
  Flush();
  for (;;) {
    ssize_t n = ::pread(file_.Get(), buffer, capacity, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      throw Exception(Format("Čitanje privremene datoteke nije uspjelo: %s"_cp1250,
                             {Utf8ToCp1250Lossy(SystemErrorText(error))}));
    }
    return static_cast<size_t>(n);
  }
}

}  // namespace zelmora
