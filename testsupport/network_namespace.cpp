/*
 * Moves the calling thread into a fresh network namespace and furnishes it by running the ip
 * program once per command. The constructor first keeps a descriptor of the old namespace, since
 * both a failed command and the destructor go back through it. Each handled failure leaves its
 * reason in problem_ and entered_ false.
 */
#include "testsupport/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

extern char** environ;

namespace zelmora::testing {

TestNetworkNamespace::TestNetworkNamespace() {
  // Namespaces belong to threads: /proc/self would name the main thread's, which may differ from
  // the caller's.
  original_ = UniqueFd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
  if (original_.Get() < 0) {
    problem_ = std::string("cannot open the thread's network namespace: ") + std::strerror(errno);
    return;
  }
  // Only this thread moves; the rest of the test program stays where it is.
  if (::unshare(CLONE_NEWNET) != 0) {
    problem_ = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno) + " (not root?)";
    return;
  }
  entered_ = true;
  // Order matters: the veth pair must exist before its ends can be given addresses.
  const std::string commands[] = {
      "link set lo up",
      "link add zelmora0 type veth peer name zelmora1",
      std::string("addr add ") + kOtherAddress + "/24 dev zelmora0",
      std::string("addr add ") + kThisAddress + "/24 dev zelmora1",
      "link set zelmora0 up",
      "link set zelmora1 up",
  };
  for (const std::string& command : commands) {
    if (!Run(command)) {
      ::setns(original_.Get(), CLONE_NEWNET);
      entered_ = false;
      return;
    }
  }
}

TestNetworkNamespace::~TestNetworkNamespace() {
  if (entered_) ::setns(original_.Get(), CLONE_NEWNET);
}

bool TestNetworkNamespace::Run(const std::string& command) {
  std::vector<std::string> words{"ip"};
  std::istringstream split(command);
  for (std::string word; split >> word;) words.push_back(word);
  // These pointers refer into `words`, which must not change from here until the spawn. "link set
  // lo up" becomes ip, link, set, lo, up and a closing null.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child starts in this thread's namespace.
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Where PATH leaves out the sbin folders, the usual places.
  int rc = ENOENT;
  // A name without a slash is searched for in PATH, the others are used as they stand. Only ENOENT
  // moves on to the next; the error comes as the return value, not in errno.
  for (const char* program : {"ip", "/usr/sbin/ip", "/sbin/ip"}) {
    rc = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
    if (rc != ENOENT) break;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    problem_ = std::string("cannot run ip (iproute2): ") + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    problem_ = "ip " + command + " failed";
    return false;
  }
  return true;
}

}  // namespace zelmora::testing
