/*
 * Passes each read and write straight to the borrowed connection with TcpConnection::kNoLimit and
 * drops the caller's limit, so either call may block indefinitely.
 */
#include "exchange/borrowed_connection_stream.h"

#include "platform/tcp_socket.h"

namespace zelmora {

size_t BorrowedConnectionStream::ReadSome(char* buffer, size_t capacity,
                                          std::chrono::milliseconds) {
  return connection_.ReadSome(buffer, capacity, TcpConnection::kNoLimit);
}

void BorrowedConnectionStream::WriteAll(std::string_view data, std::chrono::milliseconds) {
  connection_.WriteAll(data, TcpConnection::kNoLimit);
}

}  // namespace zelmora
