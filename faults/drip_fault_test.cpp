// A server that sends its greeting a byte at a time, each byte well within
// the read limit: the whole greeting must still come within that limit, so
// the run ends by it instead of lasting as long as the server pleases, and
// nothing is sent to such a server.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "faults/sync_fixture.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"
#include "testsupport/loopback_server.h"

namespace zelmora::testing {
namespace {

using namespace std::chrono_literals;

using DripTest = SyncFaultTest;

TEST_F(DripTest, AGreetingDrippedAByteASecondEndsTheRunByTheReadLimit) {
  const std::string greeting = "200 Zelmora sinkronizacijski server spreman za rad\r\n";
  std::atomic<size_t> sent{0};
  std::atomic<bool> client_spoke{false};
  LoopbackServer server([&](std::unique_ptr<TcpConnection> connection) {
    try {
      for (char byte : greeting) {
        // The pause between bytes is a wait for the client: its line (it
        // should never send one) or its leaving ends the drip.
        char heard;
        try {
          if (connection->ReadSome(&heard, 1, 1000ms) == 0) return;
          client_spoke = true;
          return;
        } catch (const Exception&) {
          // A second without a word from the client: the next byte.
        }
        connection->WriteAll(std::string_view(&byte, 1), 1000ms);
        ++sent;
      }
    } catch (const Exception&) {
      // The client went away while a byte was written.
    }
  });
  PointAt(server.Port());
  module_->zeTCPClient->SetReadTimeout(3s);
  const TDateTime last_success = module_->LastSuccess;
  module_->Synchronize();
  EXPECT_EQ(NewestEvent(), "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
  EXPECT_EQ(module_->LastSuccess.load(), last_success);
  EXPECT_FALSE(module_->zeTCPClient->Connected());
  EXPECT_FALSE(client_spoke.load());
  // Each byte came within the limit; the run ended with most of the
  // greeting still unsent.
  EXPECT_GT(sent.load(), 0u);
  EXPECT_LT(sent.load(), greeting.size() / 2);
}

}  // namespace
}  // namespace zelmora::testing
