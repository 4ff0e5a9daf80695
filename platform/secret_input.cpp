#include "platform/secret_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"

namespace zelmora {

namespace {

void WriteText(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// One line from standard input, a byte at a time so that nothing after it
// is taken from a pipe.
bool ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The terminal's settings before echo was turned off, for the signal
// handler: a Ctrl-C at the prompt must not leave the terminal without echo.
termios saved_terminal;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreAndEnd(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Echo off for its life; the terminal's settings come back whatever happens,
// a signal that ends the program included.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    struct sigaction action {};
    action.sa_handler = RestoreAndEnd;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    }
    handlers_ = true;
    termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    for (size_t i = 0; handlers_ && i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool Active() const { return active_; }

 private:
  struct sigaction previous_[std::size(kEndingSignals)]{};
  bool handlers_ = false;
  bool active_ = false;
};

}  // namespace

std::string ReadSecretLine(std::string_view prompt) {
  std::string line;
  bool read;
  if (::isatty(STDIN_FILENO) == 1) {
    // Echo goes off before the prompt shows: what is typed after the prompt
    // is never shown, nor thrown away with the input not yet read.
    EchoOff quiet;
    if (!quiet.Active()) throw Exception("Ne mogu isključiti prikaz unosa na terminalu"_cp1250);
    WriteText(Cp1250ToUtf8(prompt));
    read = ReadLine(line);
  } else {
    read = ReadLine(line);
  }
  if (!read) throw Exception("Unos lozinke je prekinut");
  return line;
}

}  // namespace zelmora
