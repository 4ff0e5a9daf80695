// Owns one file descriptor and closes it exactly once, whatever path the
// owner leaves by. Movable, not copyable; one owner (and thread) at a time.
#pragma once

#include <unistd.h>

#include <utility>

namespace zelmora {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd`, which may be -1 (a failed open) to hold nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Closes the descriptor held so far, then takes the other's.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int Get() const { return fd_; }
  // Gives the descriptor up to a new owner (fdopendir, say).
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and returns close's own result, where a delayed write error
  // shows; the destructor would lose it.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_ = -1;
};

}  // namespace zelmora
