// The client side of the synchronisation server's protocol: one TCP
// connection per run, CR LF command lines, numbered replies and counted byte
// streams. Used by one thread at a time (the run's, the loop thread); only
// the deadline and the cut at it come from another thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/mutex.h"

namespace zelmora {

class Spool;
class TzeRunProgress;

// Where received counted content goes. Reserve() is called once with the
// announced count before any Write().
class TzeOutputStream {
 public:
  virtual ~TzeOutputStream() = default;
  virtual void Reserve(uint64_t /*size*/) {}
  virtual void Write(const char* data, size_t size) = 0;
};

// Appends to a string. Reserves room for the announced count only up to a
// bound, so that a wrong count cannot claim gigabytes before any byte came.
class TzeStringOutputStream : public TzeOutputStream {
 public:
  static constexpr uint64_t kMaxReserve = 16 * 1024 * 1024;
  explicit TzeStringOutputStream(std::string& target) : target_(target) {}
  void Reserve(uint64_t size) override {
    target_.reserve(target_.size() + static_cast<size_t>(std::min(size, kMaxReserve)));
  }
  void Write(const char* data, size_t size) override { target_.append(data, size); }

 private:
  std::string& target_;
};

// A connected byte stream (a socket, or a scripted one in tests).
class TzeByteStream {
 public:
  virtual ~TzeByteStream() = default;
  // Reads at least one byte into buffer, waiting at most `limit` for it;
  // returns 0 when the peer closed the connection. Raises Exception on a
  // socket error or a time-out.
  virtual size_t ReadSome(char* buffer, size_t capacity, std::chrono::milliseconds limit) = 0;
  // Writes all bytes (one write call where the stream allows); `limit`
  // bounds the time without progress.
  virtual void WriteAll(std::string_view data, std::chrono::milliseconds limit) = 0;
  // Writes what the stream takes now without waiting and returns how many
  // bytes that was (0 when it takes none now). A stream that never waits
  // takes them all.
  virtual size_t WriteNow(std::string_view data) {
    WriteAll(data, std::chrono::milliseconds(60000));
    return data.size();
  }
  // The connection's smoothed round trip as the transport measures it, zero
  // when it cannot tell.
  virtual std::chrono::microseconds RoundTrip() const { return {}; }
  // Ends the connection; may be called from another thread than the one
  // reading, whose wait it then ends.
  virtual void Close() = 0;
};

// The peer closed the connection while a read waited for more bytes. Its
// text is the one the event log shows; a caller for whom this is a normal
// end (a server whose client has gone) catches the type.
class EConnectionClosed : public Exception {
 public:
  EConnectionClosed() : Exception("Connection Closed Gracefully.") {}
};

class TzeTCPClient {
 public:
  // A received line may hold at most this many bytes before its LF.
  static constexpr size_t kMaxLineLength = 16384;
  // A reply may hold at most this many lines and bytes (its lines without
  // their line ends, the blank lines before it included); reading stops
  // there with "Odgovor servera je predug.", so a server cannot make the client hold
  // more.
  static constexpr size_t kMaxReplyLines = 100;
  static constexpr size_t kMaxReplyBytes = 64 * 1024;

  TzeTCPClient();
  ~TzeTCPClient();
  TzeTCPClient(const TzeTCPClient&) = delete;
  TzeTCPClient& operator=(const TzeTCPClient&) = delete;

  using Clock = std::chrono::steady_clock;
  // While counted content arrives, at least this many bytes must come within
  // the drip window of waiting, or the read ends with "Isteklo je vrijeme čekanja podataka sa
  // servera.".
  static constexpr size_t kDripBytes = 1024;

  // Time limits: connecting ("Isteklo je vrijeme spajanja na server.", 30 s),
  // receiving a whole line, or all lines of a reply, from the first wait for
  // it ("Isteklo je vrijeme čekanja podataka sa servera.", 60 s: a server
  // sending a byte at a time cannot stretch it), receiving the reply that
  // follows ExpectSlowReply (15 min), and the waiting time in which counted
  // content must bring kDripBytes (60 s). Loop thread only.
  void SetConnectTimeout(std::chrono::milliseconds limit) { connect_timeout_ = limit; }
  void SetReadTimeout(std::chrono::milliseconds limit) { read_timeout_ = limit; }
  void SetSlowReplyTimeout(std::chrono::milliseconds limit) { slow_reply_timeout_ = limit; }
  void SetDripWindow(std::chrono::milliseconds limit) { drip_window_ = limit; }
  // The next wait for received bytes may last the slow-reply limit (the
  // server answers a snapshot only after scanning its own copy).
  void ExpectSlowReply() { slow_reply_next_ = true; }

  // A point in time by which every network wait must have ended: waits are
  // shortened to it, and after it every wait, and the one in progress (see
  // CutAtDeadline), fails with "Isteklo je vrijeme čekanja podataka sa servera." ("Isteklo je
  // vrijeme spajanja na server." for a connection attempt). Set when the run is asked to end early.
  // Any thread.
  void SetDeadline(Clock::time_point deadline);
  void ClearDeadline();
  // Closes the connection when the deadline has passed, which ends a wait
  // that began before the deadline was set. Any thread.
  void CutAtDeadline() EXCLUDES(stream_lock_);
  // Counts the bytes of every counted stream received from now on, and
  // tells each stream's announced size (the run's progress record), or
  // nothing with nullptr. Loop thread only.
  void SetProgress(TzeRunProgress* progress) { progress_ = progress; }

  // Opens the connection to host:port (IPv4) with an empty receive buffer.
  // An empty host or a port of 0 (settings not filled in) fails with an
  // empty message.
  void Connect(const std::string& host, int32_t port);
  // Uses an already connected stream instead of a socket (tests).
  void Connect(std::unique_ptr<TzeByteStream> stream) EXCLUDES(stream_lock_);
  // Closes the connection, if any, and drops unread bytes. Sends nothing.
  void Disconnect() EXCLUDES(stream_lock_);
  bool Connected() const;
  // Whether the connection opened last failed at the socket: a read or
  // write error, the server closing it, or a time-out. Loop thread only.
  bool ConnectionLost() const { return lost_; }

  // Reads one reply; raises unless its code is `expected_code`.
  void ReadReply(int32_t expected_code);
  // Writes the command and CR LF in one write, then ReadReply. A command
  // sent ahead (see SendAhead) is not written again: its reply is read.
  void SendCommand(std::string_view command, int32_t expected_code);

  // Pipelining: queues the commands (each with CR LF) before their replies
  // are wanted, so the server answers the next ones while this side is busy
  // with the current reply, and writes of them what the socket takes now
  // without waiting; FlushAhead writes more as the socket drains, and a
  // command whose reply is wanted is written out first, waiting if need be.
  // So a server that answers slowly, or stops reading while it writes,
  // never holds this side in a write while its replies pile up. Each
  // command must later be issued with SendCommand, in the same order; the
  // replies arrive in that order. A SendCommand of any other command while
  // some are ahead is a programming error (std::logic_error). The queue ends
  // with the connection.
  void SendAhead(const std::vector<std::string>& commands);
  // Writes more of the queued commands, as much as the socket takes now.
  void FlushAhead();
  size_t AheadCount() const { return ahead_.size(); }
  size_t AheadBytes() const { return ahead_bytes_; }
  // Bytes of queued commands not yet written.
  size_t UnsentBytes() const { return unsent_.size() - unsent_from_; }
  // For sizing the window of commands ahead: the bytes received on this
  // connection, the replies read to commands sent ahead, the round trip.
  uint64_t ReceivedBytes() const { return received_bytes_; }
  uint64_t AheadRepliesRead() const { return ahead_replies_; }
  std::chrono::microseconds RoundTrip() const;
  // Code and text (each line followed by CR LF) of the latest reply read.
  int32_t LastReplyCode() const { return last_code_; }
  const std::string& LastReplyText() const { return last_text_; }

  // Raw access used by SendStream/ReceiveStream.
  void Write(std::string_view data);
  std::string ReadLine();  // without its LF (and CR)
  // True when a whole line has been received and not read yet, so that the
  // next ReadLine returns without waiting.
  bool LineBuffered() const;
  void ReadExactly(uint64_t count, TzeOutputStream& destination);

 private:
  TzeByteStream& Stream();
  // Reads more bytes into the buffer; raises EConnectionClosed when the peer has closed. With
  // `due`, the wait ends by that time ("Isteklo je vrijeme čekanja podataka sa servera." once it
  // has passed); an unset one is set to the end of this first wait's limit, so that the later waits
  // for the same line or reply share it.
  void Fill(Clock::time_point* due = nullptr);
  // `normal` shortened to the deadline; raises `timeout_message` when the
  // deadline has passed.
  std::chrono::milliseconds WaitLimit(std::chrono::milliseconds normal,
                                      const char* timeout_message) const;
  bool DeadlinePassed() const;
  // ReadLine that also raises "Odgovor servera je predug." for a line of
  // more than `budget` bytes (its CR and LF not counted), reading no further
  // than that; its waits end by `due` (see Fill).
  std::string ReadLine(size_t budget, Clock::time_point& due);

  std::chrono::milliseconds connect_timeout_{30000};
  std::chrono::milliseconds read_timeout_{60000};
  std::chrono::milliseconds slow_reply_timeout_{15 * 60000};
  std::chrono::milliseconds drip_window_{60000};
  bool slow_reply_next_ = false;
  bool lost_ = false;  // ConnectionLost
  // While ReadExactly runs: waiting time and bytes since kDripBytes last came.
  bool drip_guard_ = false;
  Clock::duration drip_waited_{};
  size_t drip_bytes_ = 0;
  // Clock::time_point's count since the clock's epoch; 0 when none is set.
  std::atomic<Clock::rep> deadline_{0};
  // Guards stream_ against CutAtDeadline on another thread; the loop thread
  // takes it only to replace stream_, not to use it. stream_ carries no
  // GUARDED_BY: the loop thread, its only writer, reads it without the lock,
  // which the analysis cannot tell from a race.
  Mutex stream_lock_;
  TzeRunProgress* progress_ = nullptr;
  std::unique_ptr<TzeByteStream> stream_;
  // Received bytes; those in [buffer_pos_, buffer_end_) are not yet consumed.
  std::unique_ptr<char[]> buffer_;
  size_t buffer_pos_ = 0;
  size_t buffer_end_ = 0;
  int32_t last_code_ = 0;
  std::string last_text_;
  // Writes queued bytes of commands ahead up to `end` (a position in the
  // text of all commands queued on this connection), waiting if need be.
  void WriteAheadUpTo(uint64_t end);
  // Forgets every command ahead (a new connection, or none).
  void DropAhead();

  // Commands queued by SendAhead whose replies are not read yet, oldest
  // first, each with the end of its line in the text of all commands queued
  // on this connection.
  struct Ahead {
    std::string Command;
    uint64_t End;
  };
  std::deque<Ahead> ahead_;
  size_t ahead_bytes_ = 0;
  // Queued bytes not yet written: unsent_ from unsent_from_; queued_ and
  // written_ count positions in the text of all commands queued.
  std::string unsent_;
  size_t unsent_from_ = 0;
  uint64_t queued_ = 0;
  uint64_t written_ = 0;
  uint64_t received_bytes_ = 0;
  uint64_t ahead_replies_ = 0;
};

// Writes the content as a counted stream: its size in decimal, CR LF, the
// bytes, all in one write.
void SendStream(TzeTCPClient& client, std::string_view content);
// The same for the bytes of a spool: in one write while they are in memory,
// from the file in large writes beyond.
void SendStream(TzeTCPClient& client, Spool& content);
// Reads one counted stream into the destination. A count line that is not a
// non-negative 64-bit integer fails with "'%s' is not a valid integer value".
void ReceiveStream(TzeTCPClient& client, TzeOutputStream& destination);
// Replaces the string's content with the received bytes.
void ReceiveStream(TzeTCPClient& client, std::string& destination);

// The module's TCP client, through which the file commands fetch contents
// over the running synchronisation's connection. Set once when the module is
// created.
extern std::atomic<TzeTCPClient*> ActiveTCPClient;

}  // namespace zelmora
