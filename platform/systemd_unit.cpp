#include "platform/systemd_unit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/exception.h"
#include "platform/paths.h"

extern char** environ;

namespace zelmora {

namespace {

// The systemctl to run, or empty when there is none to run.
std::string SystemctlProgram(const SystemdUnitPlaces& places) {
  for (const std::string& candidate : places.systemctl) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool SystemdRunning(const SystemdUnitPlaces& places) {
  return places.reload_always || sd_booted() > 0;
}

// Runs systemctl with the arguments (no shell) and waits for it.
void RunSystemctl(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, so that vector must not change until the spawn is
  // done.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn returns its error number instead of setting errno.
  int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) throw Exception(program + ": " + SystemErrorText(error));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Exception(program + ": " + SystemErrorText(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command = "systemctl";
    for (size_t i = 1; i < arguments.size(); ++i) command += " " + arguments[i];
    // A child ended by a signal has no exit status and is reported as 128.
    throw Exception(command + " failed (exit status " +
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128) + ")");
  }
}

void WriteUnitFile(const std::string& path, const std::string& text) {
  // In the same folder, hence the same file system, so that rename() can replace the old unit in
  // one step.
  std::string temporary = path + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Exception(SystemErrorText(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close and unlink may overwrite errno.
      int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw Exception(SystemErrorText(error));
    }
    done += static_cast<size_t>(n);
  }
  // The umask may have taken bits away; a unit must be readable by all.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw Exception(SystemErrorText(error));
  }
  // Comes after the fsync, so that a crash cannot leave the final name on a file whose text never
  // reached the disk.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw Exception(SystemErrorText(error));
  }
}

}  // namespace

void InstallSystemdUnit(const SystemdUnitPlaces& places, const std::string& unit_name,
                        const std::string& text) {
  const std::string path = places.unit_folder + "/" + unit_name;
  WriteUnitFile(path, text);
  std::string systemctl = SystemctlProgram(places);
  if (systemctl.empty()) return;
  try {
    if (SystemdRunning(places)) RunSystemctl(systemctl, {"daemon-reload"});
    RunSystemctl(systemctl, {"enable", unit_name});
  } catch (const Exception&) {
    // Not installed after all: leave no unit behind that nobody enabled.
    ::unlink(path.c_str());
    throw;
  }
}

std::string PackagedSystemdUnit(const SystemdUnitPlaces& places, const std::string& unit_name) {
  for (const std::string& folder : places.packaged_folders) {
    std::string path = folder + "/" + unit_name;
    if (::access(path.c_str(), F_OK) == 0) return path;
  }
  return "";
}

void UninstallSystemdUnit(const SystemdUnitPlaces& places, const std::string& unit_name) {
  std::string path = places.unit_folder + "/" + unit_name;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) throw Exception(SystemErrorText(errno));
  std::string systemctl = SystemctlProgram(places);
  // Disable while the file is still there: systemctl reads its [Install]
  // section to find the links to remove.
  if (!systemctl.empty()) RunSystemctl(systemctl, {"disable", unit_name});
  if (::unlink(path.c_str()) != 0) throw Exception(SystemErrorText(errno));
  if (!systemctl.empty() && SystemdRunning(places)) RunSystemctl(systemctl, {"daemon-reload"});
}

// For example, /opt/my app/50% becomes "/opt/my app/50%%" with the quotes included, while /opt/50%
// becomes /opt/50%% without them, as doubling alone needs no quoting.
std::string SystemdExecPath(const std::string& path) {
  std::string escaped;
  bool quote = false;
  for (char c : path) {
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (c == '"' || c == '\\') {
      escaped += '\\';
      quote = true;
    }
    if (c == ' ' || c == '\t') quote = true;
    escaped += c;
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}

}  // namespace zelmora
