/*
 * Checks how the client frames and limits its line protocol: replies with a three-digit code,
 * counted content, and commands sent. The table tests feed scripted bytes through a fixture whose
 * parameter sets how many bytes a read hands out, while the loopback tests use real sockets with a
 * server thread or a bare listener. Replies, count lines and content are read from one stream
 * through the same client, so what one call leaves unread must be there for the next. A connected
 * client refuses another connection, so loops that reuse one call Disconnect before each Connect.
 */
#include "exchange/tcp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/tcp_socket.h"
#include "testsupport/scripted_stream.h"

namespace zelmora {
namespace {

using testing::ScriptedStream;

// Turns a thrown Exception into its message so that a table can list outcomes as plain strings.
// The text returned on success marks that nothing was thrown. Exceptions of unrelated types pass
// through and fail the test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no error>";
}

// Each scripted case is run twice: with all bytes at once and one byte per
// read, so that every buffer boundary is crossed.
class ChunkedTest : public ::testing::TestWithParam<size_t> {
 protected:
  // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. It gives
  // the test a view of a stream that now belongs to the client, so use it only while the client
  // still holds that stream.
  ScriptedStream* Connect(std::string bytes) {
    auto stream = std::make_unique<ScriptedStream>(std::move(bytes), GetParam());
    ScriptedStream* raw = stream.get();
    client_.Connect(std::move(stream));
    return raw;
  }
  TzeTCPClient client_;
};

// The expected code serves twice: it is the argument of ReadReply and, for accepted rows, also the
// value LastReplyCode must return. In refused rows it is only the argument.
struct ReplyCase {
  std::string received;
  int32_t expected_code;
  std::string error;  // empty: accepted
};

class ReadReplyTest : public ChunkedTest {};

TEST_P(ReadReplyTest, FollowsTheReplyRules) {
  // As long as the longest permitted line. Putting "200 " in front makes it four bytes too long.
  // Replacing its first four bytes instead gives exactly the limit, and a CR before the LF then
  // makes it one too long, so the length is judged before the CR is dropped.
  const std::string long_line(TzeTCPClient::kMaxLineLength, 'x');
  // A line whose code is followed by "-" announces more lines, and one without it ends the reply.
  // So "500-a" then "999 b" is a complete reply with code 500, taken from the first line. When a
  // valid code differs from the expected one, the error is the reply's text without codes, each
  // line ended by CR LF: "404" alone gives just the line end. "099" is refused although its value
  // equals the expected 99.
  const ReplyCase cases[] = {
      {"200 Welcome\r\n", 200, ""},
      {"200\r\n", 200, ""},  // greeting without text
      {"421 Busy, come back later\r\n", 200, "Busy, come back later\r\n"},
      {"\r\n \t\r\n\n200 after blanks\n", 200, ""},  // blank lines skipped
      {"  201 padded \r\n", 201, ""},                // first line trimmed
      {"200-one\r\n200-two\r\n200 three\r\n", 201, "one\r\ntwo\r\nthree\r\n"},
      {"500-a\r\n999 b\r\n", 500, ""},  // later codes not compared
      {"404\r\n", 200, "\r\n"},         // refusal without text
      {"20\r\n", 200, "Reply Code is not valid: 20"},
      {"abc def\r\n", 200, "Reply Code is not valid: abc"},
      {"099 low\r\n", 99, "Reply Code is not valid: 099"},
      {"", 200, "Connection Closed Gracefully."},
      {"\r\n\r\n", 200, "Connection Closed Gracefully."},
      {"200-first\r\n", 200, "Connection Closed Gracefully."},
      {"200 " + long_line, 200, "Max line length exceeded."},
      {"200 " + long_line.substr(4) + "\n", 200, ""},  // exactly the limit
      {"200 " + long_line.substr(4) + "\r\n", 200, "Max line length exceeded."},  // CR counts
  };
  for (const ReplyCase& c : cases) {
    // Needed before every further Connect, which would otherwise fail with "Already connected.".
    // On the first pass there is no connection yet, so Disconnect must also accept that state.
    client_.Disconnect();
    Connect(c.received);
    std::string error = ErrorOf([&] { client_.ReadReply(c.expected_code); });
    if (c.error.empty()) {
      EXPECT_EQ(error, "<no error>") << c.received.substr(0, 40);
      EXPECT_EQ(client_.LastReplyCode(), c.expected_code);
    } else {
      EXPECT_EQ(error, c.error) << c.received.substr(0, 40);
    }
  }
}

// A reply of `lines` lines ("200-" ones, then a "200 " one) whose lines hold
// `bytes` bytes together, not counting their line ends.
std::string ReplyOf(size_t lines, size_t bytes, const char* line_end = "\r\n") {
  std::string reply;
  size_t left = bytes;
  for (size_t i = 0; i < lines; ++i) {
    std::string line = i + 1 < lines ? "200-" : "200 ";
    // Gives each line an even share of what is left, and the last line takes the rest, so the sum
    // is exact. For 100 lines and 65536 bytes, 64 lines get 655 bytes and 36 get 656. The size
    // includes the four-byte prefix, so ask for at least four bytes per line or the prefix is cut.
    line.resize(left / (lines - i), 'x');
    left -= line.size();
    reply += line + line_end;
  }
  return reply;
}

TEST_P(ReadReplyTest, ReplyIsCappedAtAHundredLinesAnd64KiB) {
  const size_t cap = TzeTCPClient::kMaxReplyBytes;
  ASSERT_EQ(cap, 65536u);
  ASSERT_EQ(TzeTCPClient::kMaxReplyLines, 100u);
  std::string blank_lines;
  // With the reply line after them these make 100 lines, which is still accepted. The last row
  // adds one more blank line and is refused at 101.
  for (int i = 0; i < 99; ++i) blank_lines += "\r\n";
  // Each refused row breaks one cap only. 101 lines of 4 bytes hold just 404 bytes, and 5 lines of
  // 65537 bytes together are few but one byte too many. The row with two replies holds 74536
  // bytes, so it passes only if the counting starts again for each reply.
  const struct {
    std::string received;
    std::string error;  // empty: accepted
  } cases[] = {
      {ReplyOf(100, cap), ""},
      {ReplyOf(100, cap, "\n"), ""},
      {ReplyOf(1, 9000) + ReplyOf(100, cap), ""},  // the cap is per reply
      {blank_lines + "200 ok\r\n", ""},            // blank lines before it count
      {ReplyOf(101, 101 * 4), "Odgovor servera je predug."},
      {ReplyOf(100, cap + 1), "Odgovor servera je predug."},
      {ReplyOf(5, cap + 1), "Odgovor servera je predug."},
      {ReplyOf(5, cap + 1, "\n"), "Odgovor servera je predug."},
      {blank_lines + "\r\n200 ok\r\n", "Odgovor servera je predug."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.received.size());
    client_.Disconnect();
    Connect(c.received);
    // The loop below ends only by an exception. An accepted row therefore also ends in an error,
    // the one for the end of the stream, and this counter shows that a reply was read before it. A
    // refused row must fail in its first reply.
    int replies = 0;
    std::string error = ErrorOf([&] {
      for (;;) {
        client_.ReadReply(200);
        ++replies;
      }
    });
    if (c.error.empty()) {
      EXPECT_EQ(error, "Connection Closed Gracefully.");  // every reply was read
      EXPECT_GE(replies, 1);
    } else {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(replies, 0);
    }
  }
}

// Hands out "500-" reply lines without end, counting the bytes.
class EndlessReplyStream : public TzeByteStream {
 public:
  // Fills the whole buffer and never returns 0, so the client never sees an end. The running total
  // is also the position in the 66-byte line: after a read of 100 bytes the next one goes on at
  // index 34, which keeps lines intact across reads of any size.
  size_t ReadSome(char* buffer, size_t capacity, std::chrono::milliseconds) override {
    static const std::string line = "500-" + std::string(60, 'x') + "\r\n";
    for (size_t i = 0; i < capacity; ++i) buffer[i] = line[(given_ + i) % line.size()];
    given_ += capacity;
    return capacity;
  }
  void WriteAll(std::string_view, std::chrono::milliseconds) override {}
  void Close() override {}
  size_t Given() const { return given_; }

 private:
  size_t given_ = 0;
};

TEST(ReplyCapTest, EndlessReplyStopsBeingReadAtTheCap) {
  TzeTCPClient client;
  auto stream = std::make_unique<EndlessReplyStream>();
  const EndlessReplyStream* raw = stream.get();
  client.Connect(std::move(stream));
  // Each line holds 64 bytes without its line end, so 100 lines make 6400 bytes and the line cap
  // is reached well before the byte cap. The error is about length, not the text of a refused 500,
  // because the reply never comes to its last line.
  EXPECT_EQ(ErrorOf([&] { client.ReadReply(200); }), "Odgovor servera je predug.");
  // Nothing more than the cap and one buffer of the connection was taken in.
  EXPECT_LE(raw->Given(), TzeTCPClient::kMaxReplyBytes + 256 * 1024);
  // The lines read before the cap was hit must not remain as the reply text.
  EXPECT_TRUE(client.LastReplyText().empty());
}

TEST_P(ReadReplyTest, MultiLineReplyTextKeepsEveryLine) {
  Connect("250-first line\r\n250-second\r\n250 last\r\n");
  client_.ReadReply(250);
  EXPECT_EQ(client_.LastReplyText(), "first line\r\nsecond\r\nlast\r\n");
}

TEST_P(ReadReplyTest, SendCommandWritesOneLineThenReads) {
  ScriptedStream* stream = Connect("201 Hi\r\n");
  client_.SendCommand("Hello", 201);
  // Command and line end must go out together in a single write.
  ASSERT_EQ(stream->Writes().size(), 1u);
  EXPECT_EQ(stream->Writes()[0], "Hello\r\n");
}

struct CountedCase {
  std::string received;
  std::string content;  // expected when error is empty
  std::string error;
};

class ReceiveStreamTest : public ChunkedTest {};

TEST_P(ReceiveStreamTest, FollowsTheCountRules) {
  // Spaces before the number and a plus sign are accepted, but anything after the digits is not,
  // not even a space. Unlike ReadReply, a blank line here is an error and is not skipped. The last
  // row has no line end, so the stream ends before the count is complete.
  const CountedCase cases[] = {
      {"5\r\nhello", "hello", ""},
      {"5\nhello", "hello", ""},
      {"   3\r\nabc", "abc", ""},
      {"+2\r\nab", "ab", ""},
      {"0\r\n", "", ""},
      {"4\r\na\r\nb", "a\r\nb", ""},  // content is raw bytes
      {"3 \r\nabc", "", "'3 ' is not a valid integer value"},
      {"3x\r\nabc", "", "'3x' is not a valid integer value"},
      {"\r\n3\r\nabc", "", "'' is not a valid integer value"},  // blank lines not skipped
      {"-1\r\n", "", "'-1' is not a valid integer value"},
      {"5\r\nhel", "", "Connection Closed Gracefully."},
      {"5", "", "Connection Closed Gracefully."},
  };
  for (const CountedCase& c : cases) {
    client_.Disconnect();
    Connect(c.received);
    // Old text that must be replaced, not appended to: the row with count 0 has to leave the
    // string empty. Rows that expect an error do not check the content.
    std::string content = "stale";
    std::string error = ErrorOf([&] { ReceiveStream(client_, content); });
    if (c.error.empty()) {
      EXPECT_EQ(error, "<no error>") << c.received;
      EXPECT_EQ(content, c.content) << c.received;
    } else {
      EXPECT_EQ(error, c.error) << c.received;
    }
  }
}

TEST_P(ReceiveStreamTest, CountsUpToTheSigned64BitRange) {
  // The largest accepted count is 9223372036854775807, the maximum of a signed 64-bit integer, and
  // one more is refused. Negative numbers are refused even where they fit that type.
  const struct {
    std::string line;
    bool accepted;
  } cases[] = {
      {"2147483648", true},
      {"9223372036854775807", true},
      {"  +4294967296", true},
      {"9223372036854775808", false},
      {"99999999999999999999", false},
      {"-1", false},
      {"-9223372036854775808", false},
      {"12 ", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    client_.Disconnect();
    // Only 11 bytes follow, far fewer than any accepted count here. The client must therefore take
    // content in as it arrives: reserving the announced size first could not work for the largest
    // row.
    Connect(c.line + "\r\nfirst bytes");
    std::string content = "stale";
    std::string error = ErrorOf([&] { ReceiveStream(client_, content); });
    if (c.accepted) {
      // Taken as a count: the bytes there are are received, then the
      // connection ends before the rest.
      EXPECT_EQ(error, "Connection Closed Gracefully.");
      EXPECT_EQ(content, "first bytes");
    } else {
      EXPECT_EQ(error, "'" + c.line + "' is not a valid integer value");
    }
  }
}

TEST_P(ReceiveStreamTest, BytesAfterTheCountStayForTheNextRead) {
  // In the run with large reads, everything may arrive with the first read, so the surplus must
  // stay buffered. Count 5 takes exactly "hello", and "203 next" begins right behind it without a
  // line end. One byte too many or too few would spoil the code.
  Connect("0\r\n5\r\nhello203 next\r\n3\r\nxyz");
  std::string content;
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "");
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "hello");
  client_.ReadReply(203);
  ReceiveStream(client_, content);
  EXPECT_EQ(content, "xyz");
}

TEST_P(ReceiveStreamTest, LineEndingsAreReadAlike) {
  // In the bytewise run CR and LF come in separate reads, so whether a CR belongs to the line end
  // can be decided only once the next byte is there.
  Connect("a\r\nb\nc\rd\n\r\n");
  EXPECT_EQ(client_.ReadLine(), "a");
  EXPECT_EQ(client_.ReadLine(), "b");
  EXPECT_EQ(client_.ReadLine(), "c\rd");  // a CR not before the LF stays
  EXPECT_EQ(client_.ReadLine(), "");
}

// A TEST_P runs only for a suite instantiated like this, so a new fixture derived from ChunkedTest
// needs its own line.
INSTANTIATE_TEST_SUITE_P(WholeAndBytewise, ReadReplyTest, ::testing::Values(1 << 20, 1));
INSTANTIATE_TEST_SUITE_P(WholeAndBytewise, ReceiveStreamTest, ::testing::Values(1 << 20, 1));

TEST(SendStreamTest, WritesCountLineAndContentInOneWrite) {
  TzeTCPClient client;
  auto stream = std::make_unique<ScriptedStream>("", 1);
  ScriptedStream* raw = stream.get();
  client.Connect(std::move(stream));
  SendStream(client, "<xml></xml>");
  // Empty content still sends its count line, as the receiver would otherwise wait for one.
  SendStream(client, "");
  ASSERT_EQ(raw->Writes().size(), 2u);
  EXPECT_EQ(raw->Writes()[0], "11\r\n<xml></xml>");
  EXPECT_EQ(raw->Writes()[1], "0\r\n");
}

TEST(ConnectTest, RefusesSecondConnectAndIncompleteSettings) {
  TzeTCPClient client;
  EXPECT_EQ(ErrorOf([&] { client.Connect("", 1974); }), "");
  EXPECT_EQ(ErrorOf([&] { client.Connect("127.0.0.1", 0); }), "");
  EXPECT_FALSE(client.Connected());

  client.Connect(std::make_unique<ScriptedStream>("", 1));
  EXPECT_EQ(ErrorOf([&] { client.Connect(std::make_unique<ScriptedStream>("", 1)); }),
            "Already connected.");
  // Nothing here sets up a listener on this port. The existing connection must decide the error,
  // not the outcome of a connection attempt.
  EXPECT_EQ(ErrorOf([&] { client.Connect("127.0.0.1", 1974); }), "Already connected.");
}

TEST(ConnectTest, EveryConnectionStartsWithAnEmptyBuffer) {
  TzeTCPClient client;
  // The large read size matters: both lines can reach the client's buffer in one read, so 201 is
  // already there at Disconnect. With one byte per read it might never be fetched, and the test
  // would show nothing.
  client.Connect(std::make_unique<ScriptedStream>("200 a\r\n201 left over\r\n", 1 << 20));
  client.ReadReply(200);
  client.Disconnect();
  client.Connect(std::make_unique<ScriptedStream>("202 fresh\r\n", 1 << 20));
  client.ReadReply(202);  // would read the left-over 201 otherwise
}

TEST(LoopbackTest, RefusedConnectionIsASocketError) {
  // Port 0 lets the system pick a free port. The listener is gone at the end of the block, which
  // leaves a port number that was just free and has nobody listening.
  uint16_t port;
  {
    TcpListener listener("127.0.0.1", 0);
    port = listener.Port();
  }
  TzeTCPClient client;
  EXPECT_EQ(ErrorOf([&] { client.Connect("127.0.0.1", port); }),
            "Socket Error # 111\r\nConnection refused");
  EXPECT_FALSE(client.Connected());
}

TEST(LoopbackTest, ConversationOverRealSocket) {
  TcpListener listener("127.0.0.1", 0);
  // 3145745 bytes, which takes many reads, and the odd 17 keep the size from being a multiple of a
  // usual buffer size.
  const std::string big(3 * 1024 * 1024 + 17, 'z');
  std::string server_received;
  std::thread server([&] {
    auto connection = listener.Accept();
    connection->WriteAll("200 Zelmora test\r\n", TcpConnection::kNoLimit);
    char buffer[4096];
    // Reads until "Hello\r\n" and the counted snapshot have arrived.
    while (server_received.find("\r\nabc") == std::string::npos) {
      size_t n = connection->ReadSome(buffer, sizeof buffer, TcpConnection::kNoLimit);
      if (n == 0) break;
      server_received.append(buffer, n);
    }
    connection->WriteAll("201 Hello\r\n" + std::to_string(big.size()) + "\r\n", big,
                         TcpConnection::kNoLimit);
    // Wait for the client to close.
    while (connection->ReadSome(buffer, sizeof buffer, TcpConnection::kNoLimit) > 0) {
    }
  });

  TzeTCPClient client;
  client.Connect("localhost", listener.Port());  // a name, resolved to IPv4
  client.ReadReply(200);
  // Written without waiting for a reply. The server answers 201 only after "abc" has arrived, so
  // SendCommand would wait here while the server waits for the snapshot.
  client.Write("Hello\r\n");
  SendStream(client, "abc");
  client.ReadReply(201);
  std::string content;
  ReceiveStream(client, content);
  // Must come before the join: the server thread reads until the client closes, so the other order
  // would wait forever. The join in turn makes server_received ready to be compared.
  client.Disconnect();
  server.join();
  EXPECT_EQ(server_received, "Hello\r\n3\r\nabc");
  EXPECT_EQ(content, big);
}

TEST(LoopbackTest, ConnectGivesUpWhenTheServerDoesNotAnswer) {
  // A listener with the shortest queue that never accepts: once the queue
  // is full, the kernel drops further connection requests and connecting
  // waits.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  // The address was bound with port 0, so the port the system chose has to be read back before
  // clients can connect.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

  std::vector<std::unique_ptr<TzeTCPClient>> clients;
  std::string error;
  // How many connections the queue takes is left open: up to 16 clients try, and the first error
  // ends the loop.
  for (int i = 0; i < 16 && error.empty(); ++i) {
    auto client = std::make_unique<TzeTCPClient>();
    client->SetConnectTimeout(std::chrono::milliseconds(300));
    try {
      client->Connect("127.0.0.1", ntohs(address.sin_port));
    } catch (const Exception& e) {
      error = e.Message();
    }
    // Keeping the clients alive keeps their connections in the queue, so that it fills up. The
    // failed client is stored too, which makes it the last element checked below.
    clients.push_back(std::move(client));
  }
  ::close(fd);
  EXPECT_EQ(error, "Isteklo je vrijeme spajanja na server.");
  EXPECT_FALSE(clients.back()->Connected());
}

TEST(LoopbackTest, SilentServerTimesOut) {
  TcpListener listener("127.0.0.1", 0);
  // Declared outside the thread so that the connection outlives it. If it were closed when the
  // thread ends, the read would meet the end of the stream and not the time limit.
  std::unique_ptr<TcpConnection> accepted;
  std::thread server([&] { accepted = listener.Accept(); });
  TzeTCPClient client;
  client.SetReadTimeout(std::chrono::milliseconds(200));
  client.Connect("127.0.0.1", listener.Port());
  server.join();
  EXPECT_EQ(ErrorOf([&] { client.ReadReply(200); }),
            "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
  client.Disconnect();
}

TEST(LoopbackTest, ServerClosingMidReplyIsGraceful) {
  TcpListener listener("127.0.0.1", 0);
  std::thread server([&] {
    auto connection = listener.Accept();
    connection->WriteAll("200-first\r\n", TcpConnection::kNoLimit);
  });  // the connection is closed when the thread ends
  TzeTCPClient client;
  client.Connect("127.0.0.1", listener.Port());
  // Waiting for the thread first makes sure the line is sent and the connection closed before the
  // client reads. The "-" in that line promises another one, so the reply is cut off in the
  // middle.
  server.join();
  EXPECT_EQ(ErrorOf([&] { client.ReadReply(200); }), "Connection Closed Gracefully.");
  // The end of the stream is a type of its own, which a caller can catch.
  EXPECT_THROW(client.ReadReply(200), EConnectionClosed);
}

}  // namespace
}  // namespace zelmora
