// Fuzz target: ReadReply over a scripted connection. Replies are read one
// after another until one fails; what is read (codes, texts, failures) must
// not depend on how the bytes are cut into reads, and every accepted code is
// a three-digit number. The first byte chooses the read size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/tcp_client.h"
#include "platform/exception.h"
#include "testsupport/scripted_stream.h"

namespace {

std::string ReadAll(const std::string& script, size_t piece_size) {
  zelmora::TzeTCPClient client;
  client.Connect(std::make_unique<zelmora::testing::ScriptedStream>(script, piece_size));
  std::string record;
  for (int i = 0; i < 64; ++i) {
    try {
      client.ReadReply(200);
    } catch (const zelmora::Exception& e) {
      record += "!" + std::string(e.what()) + "\n";
      if (client.LastReplyCode() == 0) break;  // not even a reply
    }
    int32_t code = client.LastReplyCode();
    if (code != 0 && (code < 100 || code > 999)) std::abort();
    record += std::to_string(code) + ":" + client.LastReplyText() + "\n";
    if (record.find("Connection Closed") != std::string::npos ||
        record.find("Max line length") != std::string::npos) {
      break;
    }
  }
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece_size = 1 + data[0] % 64 * (data[0] >= 128 ? 512 : 1);
  std::string script(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (ReadAll(script, piece_size) != ReadAll(script, 1 << 20)) std::abort();
  return 0;
}
