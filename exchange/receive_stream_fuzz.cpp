// Fuzz target: the count line and ReceiveStream framing over a scripted
// connection. Counted streams are read one after another until one fails;
// each must equal what a plain reading of the script gives (a line up to LF of
// at most kMaxLineLength bytes, a count by the integer rule, that many bytes),
// whatever the read size. The first byte chooses the read size, the second
// how often the rest is repeated (so that the receive buffer wraps).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/tcp_client.h"
#include "platform/exception.h"
#include "platform/integer_text.h"
#include "testsupport/scripted_stream.h"

namespace {

constexpr int kMaxStreams = 32;

// What a correct reader yields: the contents, then whether it stopped on an
// error (every script ends with one: the connection closes).
std::vector<std::string> Expected(std::string_view script) {
  std::vector<std::string> streams;
  while (streams.size() < kMaxStreams) {
    size_t lf = script.find('\n');
    if (lf == std::string_view::npos || lf > zelmora::TzeTCPClient::kMaxLineLength) break;
    std::string_view line = script.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto count = zelmora::TryStrToInt64(line);
    if (!count || *count < 0 || script.size() - lf - 1 < static_cast<size_t>(*count)) break;
    streams.emplace_back(script.substr(lf + 1, static_cast<size_t>(*count)));
    script.remove_prefix(lf + 1 + static_cast<size_t>(*count));
  }
  return streams;
}

std::vector<std::string> Received(const std::string& script, size_t piece_size) {
  zelmora::TzeTCPClient client;
  client.Connect(std::make_unique<zelmora::testing::ScriptedStream>(script, piece_size));
  std::vector<std::string> streams;
  while (streams.size() < kMaxStreams) {
    std::string content = "left from before";
    try {
      zelmora::ReceiveStream(client, content);
    } catch (const zelmora::Exception&) {
      break;
    }
    streams.push_back(std::move(content));
  }
  return streams;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t piece_size = 1 + data[0] % 64 * (data[0] >= 128 ? 8192 : 1);
  size_t repeat = 1 + data[1] % 32;
  std::string script;
  for (size_t i = 0; i < repeat; ++i)
    script.append(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (Received(script, piece_size) != Expected(script)) std::abort();
  return 0;
}
