/*
 * Carries the client's half of a line-based protocol over one byte stream. Received bytes enter
 * through Fill, which applies the time limits, into one buffer that line reads and counted reads
 * share, so content arriving together with a reply line is not lost. Commands go out directly or
 * through a queue written ahead of their turn, and SendCommand pairs each with its reply. Connect
 * must come before traffic; it and Disconnect both empty the buffer and the queue. A read or write
 * failing at the stream marks the connection lost until the next Connect.
 */
#include "exchange/tcp_client.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "exchange/run_progress.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/integer_text.h"
#include "platform/paths.h"
#include "platform/spool.h"
#include "platform/tcp_socket.h"
#include "platform/trim_blanks.h"

namespace zelmora {

std::atomic<TzeTCPClient*> ActiveTCPClient{nullptr};

namespace {

// Large enough for a whole line of the longest allowed length and for file
// content to arrive in big pieces.
constexpr size_t kBufferSize = 256 * 1024;
// ReadLine raises before it asks for more with over kMaxLineLength bytes pending, so once Fill has
// moved those to the front there is room left, and ReadSome is not called with a capacity of 0.
static_assert(kBufferSize > TzeTCPClient::kMaxLineLength + 1);

class SocketByteStream : public TzeByteStream {
 public:
  explicit SocketByteStream(std::unique_ptr<TcpConnection> connection)
      : connection_(std::move(connection)) {}
  size_t ReadSome(char* buffer, size_t capacity, std::chrono::milliseconds limit) override {
    return connection_->ReadSome(buffer, capacity, limit);
  }
  void WriteAll(std::string_view data, std::chrono::milliseconds limit) override {
    connection_->WriteAll(data, limit);
  }
  size_t WriteNow(std::string_view data) override { return connection_->WriteNow(data); }
  std::chrono::microseconds RoundTrip() const override { return connection_->RoundTrip(); }
  void Close() override { connection_->Close(); }

 private:
  std::unique_ptr<TcpConnection> connection_;
};

// A reply line ends the reply when it is shorter than 4 characters or its
// 4th character is a blank ("200 text"); "200-text" announces more lines.
bool EndsReply(std::string_view line) { return line.size() < 4 || line[3] == ' '; }

}  // namespace

TzeTCPClient::TzeTCPClient() : buffer_(new char[kBufferSize]) {}
TzeTCPClient::~TzeTCPClient() { Disconnect(); }

void TzeTCPClient::Connect(const std::string& host, int32_t port) {
  if (stream_) throw Exception("Already connected.");
  if (host.empty() || port == 0) throw Exception("");
  // Checked before the cast to 16 bits, which would wrap: 67510 would otherwise connect to port
  // 1974.
  if (port < 0 || port > 65535) {
    throw Exception(Format("Socket Error # %d\r\n%s", {EINVAL, SystemErrorText(EINVAL)}));
  }
  auto connection =
      TcpConnection::Connect(host, static_cast<uint16_t>(port),
                             WaitLimit(connect_timeout_, "Isteklo je vrijeme spajanja na server."));
  Connect(std::make_unique<SocketByteStream>(std::move(connection)));
}

void TzeTCPClient::Connect(std::unique_ptr<TzeByteStream> stream) {
  if (stream_) throw Exception("Already connected.");
  {
    MutexLock guard(stream_lock_);
    stream_ = std::move(stream);
  }
  // Nothing of an earlier connection may be read on this one.
  lost_ = false;
  buffer_pos_ = buffer_end_ = 0;
  DropAhead();
  slow_reply_next_ = false;
}

// Harmless without a connection, so the destructor and a run that failed early can both call it.
// lost_ is kept, so ConnectionLost still answers for the connection just closed.
void TzeTCPClient::Disconnect() {
  if (stream_) {
    // Closing and destroying happen under the lock because CutAtDeadline may be using the same
    // stream from another thread.
    MutexLock guard(stream_lock_);
    stream_->Close();
    stream_.reset();
  }
  buffer_pos_ = buffer_end_ = 0;
  DropAhead();
  slow_reply_next_ = false;
}

// The positions restart together with the queue: each queued command's End is measured against
// written_, so resetting one without the other would send too little or too much.
void TzeTCPClient::DropAhead() {
  ahead_.clear();
  ahead_bytes_ = 0;
  unsent_.clear();
  unsent_from_ = 0;
  queued_ = written_ = 0;
  received_bytes_ = 0;
  ahead_replies_ = 0;
}

void TzeTCPClient::SetDeadline(Clock::time_point deadline) {
  // 0 means "none"; a deadline exactly at the clock's epoch cannot occur.
  deadline_ = deadline.time_since_epoch().count();
}

void TzeTCPClient::ClearDeadline() { deadline_ = 0; }

bool TzeTCPClient::DeadlinePassed() const {
  // Loaded once, so that a ClearDeadline on another thread between the two tests cannot turn a 0
  // into a deadline long past.
  Clock::rep deadline = deadline_;
  return deadline != 0 && Clock::now().time_since_epoch().count() >= deadline;
}

void TzeTCPClient::CutAtDeadline() {
  if (!DeadlinePassed()) return;
  MutexLock guard(stream_lock_);
  // The stream is closed but not removed, since the loop thread may be inside a call on it. That
  // call then fails, and Fill or Write reports the deadline's time-out; Connected stays true until
  // Disconnect.
  if (stream_) stream_->Close();
}

std::chrono::milliseconds TzeTCPClient::WaitLimit(std::chrono::milliseconds normal,
                                                  const char* timeout_message) const {
  Clock::rep deadline = deadline_;
  if (deadline == 0) return normal;
  // Rounded up so that a remainder under a millisecond still waits: 0.4 ms left gives 1 ms, while
  // a deadline already reached gives 0 or less and raises.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(
      Clock::time_point(Clock::duration(deadline)) - Clock::now());
  // A limit of 0 would mean "no limit" to the socket.
  if (left.count() <= 0) throw Exception(timeout_message);
  return std::min(normal, left);
}

bool TzeTCPClient::Connected() const { return stream_ != nullptr; }

TzeByteStream& TzeTCPClient::Stream() {
  if (!stream_) throw Exception("Nema veze sa sinkronizacijskim serverom.");
  return *stream_;
}

void TzeTCPClient::Fill(Clock::time_point* due) {
  TzeByteStream& stream = Stream();
  // Unread bytes are moved only when the buffer is filled to its end; otherwise new bytes are
  // appended behind them. Positions held by a caller are therefore stale after Fill and must be
  // taken again from buffer_pos_.
  if (buffer_pos_ == buffer_end_) {
    buffer_pos_ = buffer_end_ = 0;
  } else if (buffer_end_ == kBufferSize) {
    std::memmove(buffer_.get(), buffer_.get() + buffer_pos_, buffer_end_ - buffer_pos_);
    buffer_end_ -= buffer_pos_;
    buffer_pos_ = 0;
  }
  std::chrono::milliseconds limit = read_timeout_;
  // The longer limit is used up by a single wait, the first after ExpectSlowReply.
  if (slow_reply_next_) {
    slow_reply_next_ = false;
    limit = slow_reply_timeout_;
  }
  // Only time spent waiting in reads counts, not the time the destination takes to write. With a
  // 60 s window, 50 s waited for 600 bytes leaves the next wait 10 s; 500 more bytes make 1100,
  // past kDripBytes, and both counters start again.
  if (drip_guard_) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(drip_window_ - drip_waited_);
    if (left.count() <= 0) {
      lost_ = true;
      throw Exception("Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
    }
    limit = std::min(limit, left);
  }
  const Clock::time_point started = Clock::now();
  // The first wait for a line or reply fixes the common end from the limit chosen above, so after
  // ExpectSlowReply the whole reply shares the slow limit. The run's deadline is applied
  // afterwards and does not alter that end.
  if (due && *due != Clock::time_point{}) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - started);
    if (left.count() <= 0) {
      lost_ = true;
      throw Exception("Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
    }
    limit = std::min(limit, left);
  } else if (due) {
    *due = started + limit;
  }
  limit = WaitLimit(limit, "Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
  size_t n;
  try {
    n = stream.ReadSome(buffer_.get() + buffer_end_, kBufferSize - buffer_end_, limit);
  } catch (const Exception&) {
    lost_ = true;
    // A connection cut at the deadline fails as the deadline's time-out.
    if (DeadlinePassed()) throw Exception("Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
    throw;
  }
  if (n == 0) {
    lost_ = true;
    // A cut by CutAtDeadline can also look like the peer closing, so the deadline is tested before
    // the closing is reported.
    if (DeadlinePassed()) throw Exception("Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
    throw EConnectionClosed();
  }
  buffer_end_ += n;
  received_bytes_ += n;
  if (drip_guard_) {
    drip_waited_ += Clock::now() - started;
    drip_bytes_ += n;
    if (drip_bytes_ >= kDripBytes) {
      drip_waited_ = {};
      drip_bytes_ = 0;
    }
  }
}

std::string TzeTCPClient::ReadLine() {
  Clock::time_point due{};
  return ReadLine(kMaxLineLength, due);
}

std::string TzeTCPClient::ReadLine(size_t budget, Clock::time_point& due) {
  // A budget below the line limit is checked first, so that the same bytes
  // give the same error however they arrive: a line is refused as soon as
  // it is known to be longer (at most the budget, a CR and one byte held).
  const bool capped = budget < kMaxLineLength;
  size_t searched = buffer_pos_;
  for (;;) {
    const char* begin = buffer_.get() + buffer_pos_;
    const char* from = buffer_.get() + searched;
    const void* lf = std::memchr(from, '\n', buffer_end_ - searched);
    if (lf) {
      // For "200 OK" with CR LF, length is 7 with the CR, kept is 6, and buffer_pos_ moves on 8 to
      // pass the LF.
      size_t length = static_cast<const char*>(lf) - begin;
      size_t kept = length > 0 && begin[length - 1] == '\r' ? length - 1 : length;
      if (capped && kept > budget) throw Exception("Odgovor servera je predug.");
      if (length > kMaxLineLength) throw Exception("Max line length exceeded.");
      buffer_pos_ += length + 1;
      return std::string(begin, kept);
    }
    size_t pending = buffer_end_ - buffer_pos_;
    // The one byte beyond the budget may be the CR, which does not count; a second one proves the
    // line too long without its LF.
    if (capped && pending > budget + 1) throw Exception("Odgovor servera je predug.");
    if (pending > kMaxLineLength) throw Exception("Max line length exceeded.");
    Fill(&due);  // may move the pending bytes to the front
    // Resumes behind the bytes already searched, so a line arriving in small pieces is not scanned
    // from its start each time.
    searched = buffer_pos_ + pending;
  }
}

bool TzeTCPClient::LineBuffered() const {
  return std::memchr(buffer_.get() + buffer_pos_, '\n', buffer_end_ - buffer_pos_) != nullptr;
}

void TzeTCPClient::ReadExactly(uint64_t count, TzeOutputStream& destination) {
  drip_guard_ = true;
  drip_waited_ = {};
  drip_bytes_ = 0;
  // Clears the guard also when a read or the destination raises; otherwise later line reads would
  // be held to the drip window.
  struct EndDripGuard {
    bool& guard;
    ~EndDripGuard() { guard = false; }
  } end_drip_guard{drip_guard_};
  if (progress_) progress_->StreamStarting(count);
  while (count > 0) {
    if (buffer_pos_ == buffer_end_) Fill();
    // Takes no more than the count, leaving what follows in the buffer: with 10 bytes wanted and
    // 25 buffered, 15 stay for the next ReadLine.
    size_t piece = static_cast<size_t>(std::min<uint64_t>(count, buffer_end_ - buffer_pos_));
    destination.Write(buffer_.get() + buffer_pos_, piece);
    buffer_pos_ += piece;
    count -= piece;
    if (progress_) progress_->AddBytes(piece);
  }
}

void TzeTCPClient::Write(std::string_view data) {
  TzeByteStream& stream = Stream();
  try {
    stream.WriteAll(
        data, WaitLimit(read_timeout_, "Isteklo je vrijeme čekanja podataka sa servera."_cp1250));
  } catch (const Exception&) {
    lost_ = true;
    if (DeadlinePassed()) throw Exception("Isteklo je vrijeme čekanja podataka sa servera."_cp1250);
    throw;
  }
}

// Skips blank lines, then collects lines up to the one that ends the reply. "200-Hi" followed by
// "200 OK" gives code 200 and the text "Hi" and "OK", each with CR LF. The code comes from the
// first line alone.
void TzeTCPClient::ReadReply(int32_t expected_code) {
  // Every line read for the reply counts, the blank ones before it too, and
  // all of them must arrive within one read limit.
  size_t bytes_left = kMaxReplyBytes;
  size_t lines_left = kMaxReplyLines;
  Clock::time_point due{};
  auto next_line = [&] {
    if (lines_left == 0) throw Exception("Odgovor servera je predug.");
    --lines_left;
    std::string line = ReadLine(std::min(bytes_left, kMaxLineLength), due);
    bytes_left -= line.size();
    return line;
  };
  std::vector<std::string> lines;
  for (;;) {
    std::string line = next_line();
    std::string_view first = TrimBlanks(line);
    if (!first.empty()) {
      lines.emplace_back(first);
      break;
    }
  }
  while (!EndsReply(lines.back())) lines.push_back(next_line());

  std::string text;
  for (const std::string& line : lines) {
    if (line.size() > 4) text.append(line, 4);
    text += "\r\n";
  }
  std::string code_text(TrimBlanks(std::string_view(lines.front()).substr(0, 3)));
  std::optional<int32_t> code = TryStrToInt(code_text);
  if (!code || *code < 100 || *code > 999) {
    throw Exception(Format("Reply Code is not valid: %s", {code_text}));
  }
  // Stored before the comparison, so that a caller catching the exception for an unexpected code
  // can still read the code and text.
  last_code_ = *code;
  last_text_ = text;
  if (*code != expected_code) throw Exception(text);
}

void TzeTCPClient::SendCommand(std::string_view command, int32_t expected_code) {
  if (!ahead_.empty()) {
    // The next reply on the wire answers the oldest command sent ahead.
    if (ahead_.front().Command != command) {
      throw std::logic_error("command issued out of the order it was sent ahead in");
    }
    // Every reply before this one has been read, so the server is reading
    // and this line (at most a few bytes of it are left) goes out at once.
    WriteAheadUpTo(ahead_.front().End);
    ahead_bytes_ -= ahead_.front().Command.size();
    // Removed before its reply is read: a refused command raises in ReadReply, yet the queue stays
    // in step with the replies still to come.
    ahead_.pop_front();
    ++ahead_replies_;
    ReadReply(expected_code);
    return;
  }
  std::string line;
  line.reserve(command.size() + 2);
  line.append(command).append("\r\n");
  Write(line);
  ReadReply(expected_code);
}

void TzeTCPClient::SendAhead(const std::vector<std::string>& commands) {
  if (commands.empty()) return;
  Stream();  // raises when not connected
  // Written bytes are dropped only once they are at least half of the text, so no more is moved
  // than is freed: with 6000 of 10000 written, 4000 move. End, queued_ and written_ count from the
  // connection's start and stay valid.
  if (unsent_from_ > 0 && unsent_from_ * 2 >= unsent_.size()) {
    unsent_.erase(0, unsent_from_);
    unsent_from_ = 0;
  }
  for (const std::string& command : commands) {
    unsent_.append(command).append("\r\n");
    queued_ += command.size() + 2;
    ahead_.push_back({command, queued_});
    ahead_bytes_ += command.size();
  }
  FlushAhead();
}

void TzeTCPClient::FlushAhead() {
  if (UnsentBytes() == 0 || !stream_) return;
  size_t n = stream_->WriteNow(std::string_view(unsent_).substr(unsent_from_));
  unsent_from_ += n;
  written_ += n;
}

// With written_ at 10 and end at 14, exactly 4 bytes are written and later commands stay queued.
// An end at or below written_ means the line has already gone out.
void TzeTCPClient::WriteAheadUpTo(uint64_t end) {
  if (end <= written_) return;
  const size_t count = static_cast<size_t>(end - written_);
  Write(std::string_view(unsent_).substr(unsent_from_, count));
  unsent_from_ += count;
  written_ += count;
}

std::chrono::microseconds TzeTCPClient::RoundTrip() const {
  return stream_ ? stream_->RoundTrip() : std::chrono::microseconds{};
}

void SendStream(TzeTCPClient& client, std::string_view content) {
  std::string message = std::to_string(content.size());
  message.reserve(message.size() + 2 + content.size());
  message.append("\r\n").append(content);
  client.Write(message);
}

void SendStream(TzeTCPClient& client, Spool& content) {
  if (!content.InFile()) return SendStream(client, content.Memory());
  constexpr size_t kPiece = 1024 * 1024;
  std::string message = std::to_string(content.Size()) + "\r\n";
  const size_t line = message.size();
  message.resize(line + kPiece);
  // The first write carries the count line and 1 MiB of content; later ones reuse the whole buffer
  // for content. Short reads are gathered until it is full, and a read of 0 bytes flushes the rest
  // and ends the loop.
  size_t filled = line;
  for (uint64_t at = 0;;) {
    size_t n = content.ReadAt(at, message.data() + filled, message.size() - filled);
    at += n;
    filled += n;
    if (n == 0 || filled == message.size()) {
      if (filled > 0) client.Write(std::string_view(message.data(), filled));
      filled = 0;
    }
    if (n == 0) return;
  }
}

void ReceiveStream(TzeTCPClient& client, TzeOutputStream& destination) {
  std::string line = client.ReadLine();
  std::optional<int64_t> count = TryStrToInt64(line);
  // The server never announces a negative count; taking one as "nothing"
  // would leave its bytes to be misread as the next reply.
  if (!count || *count < 0) throw Exception(Format("'%s' is not a valid integer value", {line}));
  destination.Reserve(static_cast<uint64_t>(*count));
  client.ReadExactly(static_cast<uint64_t>(*count), destination);
}

// Cleared before the count line is read, so a failure leaves the string empty or with the part
// received, not with its former content.
void ReceiveStream(TzeTCPClient& client, std::string& destination) {
  destination.clear();
  TzeStringOutputStream stream(destination);
  ReceiveStream(client, stream);
}

}  // namespace zelmora
