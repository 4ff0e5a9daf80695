// Test helper: other local users, as plain uids a forked child switches to
// (no account needs to exist). Only root may switch: a test that needs
// another user skips where CanSwitchUser() is false.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace zelmora::testing {

bool CanSwitchUser();

// The n-th other user of a test: a uid no account is expected to have.
constexpr uint32_t OtherUid(int n) { return 61000 + static_cast<uint32_t>(n); }

// Runs `work` in a forked child switched to `uid` (its gid the same, no
// supplementary groups) and returns what it returned. Raises
// std::runtime_error, with the child's message, when the child could not
// switch or `work` raised.
std::string RunAsUser(uint32_t uid, const std::function<std::string()>& work);

// Sockets that a forked child switched to `uid` makes with `make` (which
// returns a descriptor, `count` times) and hands over. The kernel keeps
// them that user's while this process uses them. Raises std::runtime_error
// when the child fails.
std::vector<UniqueFd> SocketsOfUser(uint32_t uid, int count, const std::function<int()>& make);

// A child process switched to `uid` that runs `body` and exits with what it
// returns. `body` gets the write end of a pipe whose lines ReadLine()
// gives, and the read end of one that reaches end-of-file when Stop() is
// called (or the object is destroyed). Fork it while the test has no
// threads of its own yet.
class ChildAsUser {
 public:
  ChildAsUser(uint32_t uid, const std::function<int(int report, int stop)>& body);
  ~ChildAsUser() { Stop(); }
  ChildAsUser(const ChildAsUser&) = delete;
  ChildAsUser& operator=(const ChildAsUser&) = delete;

  // The next line the child wrote, without its end; empty when it ended.
  std::string ReadLine();
  // Ends the stop pipe and waits for the child; its exit code.
  int Stop();

 private:
  int pid_ = -1;
  int code_ = -1;
  UniqueFd report_;
  UniqueFd stop_;
};

}  // namespace zelmora::testing
