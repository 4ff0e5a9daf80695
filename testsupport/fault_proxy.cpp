#include "testsupport/fault_proxy.h"

#include <algorithm>
#include <thread>

#include "platform/exception.h"
#include "platform/tcp_socket.h"

namespace zelmora::testing {

namespace {

constexpr size_t kChunk = 16 * 1024;

uint64_t LimitFor(FaultProxy::Fault fault, FaultProxy::Direction planned,
                  FaultProxy::Direction direction, uint64_t after) {
  return fault != FaultProxy::Fault::None && planned == direction ? after : FaultProxy::kNever;
}

// Where the `nth` occurrence (from 1) of `part` begins in `text`, or npos.
size_t NthOccurrence(const std::string& text, const std::string& part, int nth) {
  size_t at = text.find(part);
  for (int i = 1; i < nth && at != std::string::npos; ++i) at = text.find(part, at + 1);
  return at;
}

}  // namespace

FaultProxy::FaultProxy(uint16_t target_port)
    : target_port_(target_port),
      server_([this](std::unique_ptr<TcpConnection> client) { Relay(std::move(client)); }) {}

void FaultProxy::Inject(Fault fault, Direction direction, uint64_t after) {
  MutexLock guard(lock_);
  plan_ = {fault, direction, after};
}

void FaultProxy::OnServerText(std::string text, int nth, std::function<void()> hook) {
  MutexLock guard(lock_);
  hook_ = {std::move(text), nth, std::move(hook)};
}

std::string FaultProxy::ToClient() const {
  MutexLock guard(lock_);
  return to_client_;
}

std::string FaultProxy::ToServer() const {
  MutexLock guard(lock_);
  return to_server_;
}

void FaultProxy::Relay(std::unique_ptr<TcpConnection> client) {
  std::unique_ptr<TcpConnection> server;
  try {
    server = TcpConnection::Connect("127.0.0.1", target_port_, std::chrono::seconds(10));
  } catch (const Exception&) {
    return;  // the client sees its connection closed
  }
  Plan plan;
  Hook hook;
  {
    MutexLock guard(lock_);
    plan = plan_;
    hook = hook_;
    to_client_.clear();
    to_server_.clear();
  }
  std::thread down([&] { PumpToClient(*server, *client, plan, std::move(hook)); });
  PumpToServer(*client, *server, plan);
  // The client has closed: end the server's side, which ends `down`.
  server->Close();
  down.join();
}

void FaultProxy::PumpToClient(TcpConnection& server, TcpConnection& client, const Plan& plan,
                              Hook hook) {
  const uint64_t limit = LimitFor(plan.fault, plan.direction, Direction::ToClient, plan.after);
  uint64_t passed = 0;
  std::string seen;  // every byte the server sent, while the hook waits
  bool hooked = hook.text.empty();
  auto forward = [&](std::string_view bytes) {
    // Past a stall the server's bytes are read and dropped.
    bytes = bytes.substr(0, static_cast<size_t>(std::min<uint64_t>(bytes.size(), limit - passed)));
    if (bytes.empty()) return;
    {
      MutexLock guard(lock_);
      to_client_.append(bytes);
    }
    client.WriteAll(bytes, TcpConnection::kNoLimit);
    passed += bytes.size();
  };
  char buffer[kChunk];
  try {
    while (!(passed == limit && plan.fault == Fault::Cut)) {
      size_t n = server.ReadSome(buffer, sizeof buffer, TcpConnection::kNoLimit);
      if (n == 0) break;
      std::string_view chunk(buffer, n);
      if (!hooked) {
        size_t chunk_start = seen.size();
        seen.append(chunk);
        size_t at = NthOccurrence(seen, hook.text, hook.nth);
        if (at != std::string::npos) {
          // The text may have begun in an earlier chunk, already forwarded.
          size_t split = at > chunk_start ? at - chunk_start : 0;
          forward(chunk.substr(0, split));
          chunk.remove_prefix(split);
          hooked = true;
          hook.action();
        }
      }
      forward(chunk);
    }
  } catch (const Exception&) {
    // Either side went away.
  }
  server.Close();
  client.CloseSending();
}

void FaultProxy::PumpToServer(TcpConnection& client, TcpConnection& server, const Plan& plan) {
  const uint64_t limit = LimitFor(plan.fault, plan.direction, Direction::ToServer, plan.after);
  uint64_t passed = 0;
  bool forwarding = true;
  auto strike = [&] {
    forwarding = false;
    if (plan.fault == Fault::Cut) {
      server.Close();
      client.CloseSending();
    }
  };
  if (limit == 0) strike();
  char buffer[kChunk];
  try {
    for (;;) {
      // Whatever the client sends past a cut or stall is read and dropped
      // until it closes, so that it sees an orderly end, never a reset that
      // could swallow bytes it has not read yet.
      size_t n = client.ReadSome(buffer, sizeof buffer, TcpConnection::kNoLimit);
      if (n == 0) break;
      if (!forwarding) continue;
      size_t forward = static_cast<size_t>(std::min<uint64_t>(n, limit - passed));
      // Kept before it is sent: once the server has the bytes, the client can
      // have its answer, and the test read the record, before this thread
      // runs again.
      {
        MutexLock guard(lock_);
        to_server_.append(buffer, forward);
      }
      try {
        server.WriteAll(std::string_view(buffer, forward), TcpConnection::kNoLimit);
      } catch (const Exception&) {
        forwarding = false;
        continue;
      }
      passed += forward;
      if (passed == limit) strike();
    }
  } catch (const Exception&) {
    // The client went away.
  }
}

}  // namespace zelmora::testing
