#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include "platform/mutex.h"

extern char** environ;

namespace zelmora {

namespace {

// Launchers started and not yet reaped. The caller never waits for one (the
// launcher may run as long as the browser does), so finished ones are
// collected at the next launch instead of lingering as zombies until exit.
Mutex children_lock;
std::vector<pid_t> children GUARDED_BY(children_lock);

void ReapFinishedChildren() REQUIRES(children_lock) {
  std::erase_if(children, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  MutexLock guard(children_lock);
  ReapFinishedChildren();
  if (result != 0) return false;
  children.push_back(pid);
  return true;
}

bool OpenInBrowser(const std::string& address) { return SpawnDetached("xdg-open", {address}); }

}  // namespace zelmora
