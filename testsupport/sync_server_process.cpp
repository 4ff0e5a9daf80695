/*
 * Starts the sync server as a separate process and learns its port from the first line it prints.
 * The constructor blocks until that line or the end of the output arrives, and throws when the
 * line is not the expected one. The destructor sends SIGTERM and waits for the process to exit.
 */
#include "testsupport/sync_server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace zelmora::testing {

SyncServerProcess::SyncServerProcess(const std::string& root) {
  int out[2];
  // O_CLOEXEC keeps the original pipe ends out of the server; the copy that dup2 makes as its
  // standard output lacks the flag and stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Set by tools/sync-server/build.cmake to the built server.
  std::string program = ZELMORA_SYNC_SERVER_PROGRAM;
  std::string root_copy = root;
  char* argv[] = {program.data(),         const_cast<char*>("--root"),
                  root_copy.data(),       const_cast<char*>("--port"),
                  const_cast<char*>("0"), nullptr};
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program);
  }
  // "listening on 127.0.0.1:PORT\n"
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  size_t colon = line.rfind(':');
  if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    // The destructor does not run for a constructor that throws.
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("sync server did not start: " + line);
  }
  port_ = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
}

SyncServerProcess::~SyncServerProcess() {
  // kill() takes 0 and negative numbers as groups of processes, so such a pid must not reach it.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  ::waitpid(pid_, &status, 0);
}

}  // namespace zelmora::testing
