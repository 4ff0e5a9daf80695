/*
 * Converts Windows-1250 text to UTF-8 and hands it straight to the write system call, without
 * stdio buffering; the two queries examine what standard error is connected to.
 */
#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/cp1250.h"

namespace zelmora {

namespace {
void WriteAll(int fd, const std::string& text) {
  // A write may take only part of the text, so each pass resumes at done.
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a broken terminal
    done += static_cast<size_t>(n);
  }
}

void WriteLine(int fd, std::string_view line) { WriteAll(fd, Cp1250ToUtf8(line) + "\n"); }
}  // namespace

void WriteStandardOutput(std::string_view line) { WriteLine(STDOUT_FILENO, line); }
void WriteStandardError(std::string_view line) { WriteLine(STDERR_FILENO, line); }
bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  struct stat st;
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  // The variable alone proves nothing, since a child inherits it even when its standard error is
  // redirected. Device 8 with inode 1234 must read "8:1234".
  const std::string expected = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                               std::to_string(static_cast<unsigned long long>(st.st_ino));
  return expected == stream;
}

void RedrawStandardErrorLine(std::string_view line) {
  std::string text = "\r";
  text += Cp1250ToUtf8(line);
  text += "\x1b[K";
  WriteAll(STDERR_FILENO, text);
}

}  // namespace zelmora
