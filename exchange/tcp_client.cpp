// Placeholder until the protocol lands: holds the settings, refuses to connect.
#include "exchange/tcp_client.h"

#include "platform/exception.h"

namespace zelmora {

std::atomic<TzeTCPClient*> ActiveTCPClient{nullptr};

TzeTCPClient::TzeTCPClient() = default;
TzeTCPClient::~TzeTCPClient() = default;

std::string TzeTCPClient::Host() const {
  std::lock_guard guard(settings_lock_);
  return host_;
}
void TzeTCPClient::SetHost(std::string host) {
  std::lock_guard guard(settings_lock_);
  host_ = std::move(host);
}
int32_t TzeTCPClient::Port() const {
  std::lock_guard guard(settings_lock_);
  return port_;
}
void TzeTCPClient::SetPort(int32_t port) {
  std::lock_guard guard(settings_lock_);
  port_ = port;
}

void TzeTCPClient::Connect() { throw Exception("not implemented"); }
void TzeTCPClient::Connect(std::unique_ptr<TzeByteStream>) { throw Exception("not implemented"); }
void TzeTCPClient::Disconnect() { stream_.reset(); }
bool TzeTCPClient::Connected() const { return stream_ != nullptr; }
void TzeTCPClient::ReadReply(int32_t) { throw Exception("not implemented"); }
void TzeTCPClient::SendCommand(std::string_view, int32_t) { throw Exception("not implemented"); }
void TzeTCPClient::Write(std::string_view) { throw Exception("not implemented"); }
std::string TzeTCPClient::ReadLine() { throw Exception("not implemented"); }
void TzeTCPClient::ReadExactly(uint64_t, TzeOutputStream&) { throw Exception("not implemented"); }

void SendStream(TzeTCPClient&, std::string_view) { throw Exception("not implemented"); }
void ReceiveStream(TzeTCPClient&, TzeOutputStream&) { throw Exception("not implemented"); }
void ReceiveStream(TzeTCPClient&, std::string&) { throw Exception("not implemented"); }

}  // namespace zelmora
