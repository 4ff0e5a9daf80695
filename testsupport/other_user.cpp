/*
 * Forks children that give up root for a plain uid and brings back to the test what they produce:
 * text, sockets or report lines. Each function sets up its pipes or socket pair before forking,
 * and both processes then drop the ends they don't use, since end-of-file tells one side that the
 * other has finished. Children leave through _exit, so the test program's exit handlers run only
 * in the parent.
 */
#include "testsupport/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace zelmora::testing {

namespace {

// Groups and gid go first: once the uid is no longer root's, the process may not change them.
// Setting the real, effective and saved ids together leaves no way back, so only forked children
// call this.
bool SwitchTo(uint32_t uid) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// The child's exit: 0 when it did its work.
int Reap(pid_t child) {
  // A child ended by a signal gives 128 plus the signal's number, so SIGKILL (9) gives 137 and
  // cannot pass for success.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One byte carrying one descriptor over a Unix socket.
struct FdMessage {
  char byte = 0;
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  FdMessage() {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
};

bool SendFd(int channel, int fd) {
  FdMessage sent;
  cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  return ::sendmsg(channel, &sent.message, 0) == 1;
}

int ReceiveFd(int channel) {
  FdMessage received;
  // A result of 0 means the child's end of the channel is closed, so no more descriptors will
  // come.
  if (::recvmsg(channel, &received.message, MSG_CMSG_CLOEXEC) != 1) return -1;
  cmsghdr* header = CMSG_FIRSTHDR(&received.message);
  if (!header || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

}  // namespace

bool CanSwitchUser() { return ::geteuid() == 0; }

std::string RunAsUser(uint32_t uid, const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    read_end.Close();
    int code = 0;
    std::string out;
    if (!SwitchTo(uid)) {
      out = "cannot switch to uid " + std::to_string(uid) + ": " + std::strerror(errno);
      code = 2;
    } else {
      try {
        out = work();
      } catch (const std::exception& e) {
        out = e.what();
        code = 1;
      }
    }
    WriteAll(write_end.Get(), out);
    ::_exit(code);
  }
  // If the parent kept its own write end, ReadAll would never see end-of-file. Reading comes
  // before reaping because a child whose output exceeds the pipe's capacity blocks until someone
  // reads it.
  write_end.Close();
  std::string out = ReadAll(read_end.Get());
  if (Reap(child) != 0) throw std::runtime_error("as uid " + std::to_string(uid) + ": " + out);
  return out;
}

std::vector<UniqueFd> SocketsOfUser(uint32_t uid, int count, const std::function<int()>& make) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ours.Close();
    if (!SwitchTo(uid)) ::_exit(2);
    try {
      for (int i = 0; i < count; ++i) {
        UniqueFd made(make());
        if (made.Get() < 0 || !SendFd(theirs.Get(), made.Get())) ::_exit(1);
      }
    } catch (const std::exception&) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  theirs.Close();
  std::vector<UniqueFd> sockets;
  for (int i = 0; i < count; ++i) {
    int fd = ReceiveFd(ours.Get());
    if (fd < 0) break;
    sockets.emplace_back(fd);
  }
  const int code = Reap(child);
  // With count 3 and a `make` that throws on its second call, one socket arrives and the error
  // says "made 1 of 3 sockets (exit 1)".
  if (code != 0 || static_cast<int>(sockets.size()) != count) {
    throw std::runtime_error("uid " + std::to_string(uid) + " made " +
                             std::to_string(sockets.size()) + " of " + std::to_string(count) +
                             " sockets (exit " + std::to_string(code) + ")");
  }
  return sockets;
}

ChildAsUser::ChildAsUser(uint32_t uid, const std::function<int(int report, int stop)>& body) {
  int report[2];
  int stop[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  report_ = UniqueFd(report[0]);
  UniqueFd child_report(report[1]);
  UniqueFd child_stop(stop[0]);
  stop_ = UniqueFd(stop[1]);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A child that kept its copy of the stop pipe's write end would never see end-of-file when the
    // parent closes its own.
    report_.Close();
    stop_.Close();
    if (!SwitchTo(uid)) ::_exit(2);
    int code = 1;
    try {
      code = body(child_report.Get(), child_stop.Get());
    } catch (const std::exception& e) {
      WriteAll(child_report.Get(), std::string("error: ") + e.what() + "\n");
    }
    ::_exit(code);
  }
}

// Reads byte by byte, so nothing after the newline is taken from the pipe and lost to the next
// call.
std::string ChildAsUser::ReadLine() {
  std::string line;
  char c;
  while (::read(report_.Get(), &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int ChildAsUser::Stop() {
  if (pid_ > 0) {
    // Closing comes first: a `body` waiting for end-of-file would otherwise keep Reap waiting
    // forever. With pid_ then at -1, a second call, such as the destructor's, just returns the
    // stored code.
    stop_.Close();
    code_ = Reap(pid_);
    pid_ = -1;
  }
  return code_;
}

}  // namespace zelmora::testing
