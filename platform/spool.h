// Bytes written once from the front and then read back, possibly several
// times (a snapshot before it is sent, a task list as it arrives and then as
// it is executed). They stay in memory up to a threshold; the first write
// that would pass it moves them to an unnamed temporary file (O_TMPFILE, or
// a file removed right after it was made where the file system has no
// unnamed files), so nothing is left behind on disk whatever ends the
// process. One object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace zelmora {

class Spool {
 public:
  static constexpr size_t kDefaultThreshold = 4 * 1024 * 1024;

  // `folder` (UTF-8) is where the file goes once the bytes pass the
  // threshold; empty: /var/tmp, or /tmp when that fails.
  explicit Spool(size_t threshold = kDefaultThreshold, std::string folder = {});
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Raises Exception when the file cannot be made or written.
  void Append(std::string_view bytes);
  uint64_t Size() const { return size_; }
  // True once the bytes have moved to the file.
  bool InFile() const { return file_.Get() >= 0; }
  // All bytes, while they are in memory (empty once InFile()).
  std::string_view Memory() const { return InFile() ? std::string_view() : memory_; }

  // Copies up to `capacity` bytes from `offset` on into `buffer`; returns how
  // many (0 at the end). Raises Exception when the file cannot be read.
  size_t ReadAt(uint64_t offset, char* buffer, size_t capacity);

 private:
  void MoveToFile();
  void Flush();

  size_t threshold_;
  std::string folder_;
  uint64_t size_ = 0;
  std::string memory_;  // every byte until the move; afterwards bytes not yet written
  UniqueFd file_;
};

}  // namespace zelmora
