// Test helper: a byte stream that hands out a fixed script of received bytes
// in pieces of a chosen size, then reports the connection closed, and keeps
// every write. Lets a test cut the conversation after any byte.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/tcp_client.h"

namespace zelmora::testing {

class ScriptedStream : public TzeByteStream {
 public:
  ScriptedStream(std::string received, size_t piece_size)
      : received_(std::move(received)), piece_size_(piece_size) {}

  size_t ReadSome(char* buffer, size_t capacity, std::chrono::milliseconds) override {
    size_t n = std::min({capacity, piece_size_, received_.size() - position_});
    std::memcpy(buffer, received_.data() + position_, n);
    position_ += n;
    return n;
  }
  void WriteAll(std::string_view data, std::chrono::milliseconds) override {
    writes_.emplace_back(data);
  }
  void Close() override { closed_ = true; }

  const std::vector<std::string>& Writes() const { return writes_; }
  bool Closed() const { return closed_; }

 private:
  std::string received_;
  size_t piece_size_;
  size_t position_ = 0;
  std::vector<std::string> writes_;
  bool closed_ = false;
};

}  // namespace zelmora::testing
