// A byte stream over a TCP connection that its owner keeps and closes (a
// server's accepted connection), without time limits: it lets a server read
// and write with the client's own line and count framing (TzeTCPClient).
// Used by the thread that serves the connection.
#pragma once

#include "exchange/tcp_client.h"

namespace zelmora {

class TcpConnection;

class BorrowedConnectionStream : public TzeByteStream {
 public:
  explicit BorrowedConnectionStream(TcpConnection& connection) : connection_(connection) {}
  // The client's limits are ignored: a server waits on its clients as long
  // as they take.
  size_t ReadSome(char* buffer, size_t capacity, std::chrono::milliseconds limit) override;
  void WriteAll(std::string_view data, std::chrono::milliseconds limit) override;
  void Close() override {}  // the connection belongs to its owner

 private:
  TcpConnection& connection_;
};

}  // namespace zelmora
