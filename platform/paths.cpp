/*
 * Finds folders from environment variables, /proc and the account database, asking anew on each
 * call and caching nothing. Three static strings hold the overrides, and a non-empty one wins over
 * the real lookup. No lock guards these strings, so the setters must not run while another thread
 * reads them.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zelmora {

namespace {
// A static inside the function is built on first use, so a setter called during another file's
// static initialisation still finds a constructed string.
std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}
std::string& CommonDataFolderOverride() {
  static std::string folder;
  return folder;
}
std::string& UserConfigFolderOverride() {
  static std::string folder;
  return folder;
}
}  // namespace

void SetUserConfigFolderOverride(std::string folder) {
  UserConfigFolderOverride() = std::move(folder);
}

void SetProgramFolderOverride(std::string folder) { ProgramFolderOverride() = std::move(folder); }
void SetCommonDataFolderOverride(std::string folder) {
  CommonDataFolderOverride() = std::move(folder);
}

std::string ProgramFolder() {
  if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  char buffer[4096];
  // readlink writes no terminating zero, so the text's length is taken from n.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "./";
  std::string path(buffer, static_cast<size_t>(n));
  // The slash is kept: "/opt/z/prog" gives "/opt/z/".
  return path.substr(0, path.rfind('/') + 1);
}

std::string CommonDataFolder() {
  return CommonDataFolderOverride().empty() ? "/etc" : CommonDataFolderOverride();
}

std::string UserConfigFolder() {
  if (!UserConfigFolderOverride().empty()) return UserConfigFolderOverride();
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home && config_home[0] == '/') return config_home;
  return UserHomeFolder() + "/.config";
}

std::string UserHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd account;
  struct passwd* found = nullptr;
  char buffer[4096];
  // A user id without an account returns 0 and leaves found null, so both are tested. pw_dir
  // points into buffer and is copied into the result before buffer goes.
  if (::getpwuid_r(::geteuid(), &account, buffer, sizeof buffer, &found) == 0 && found &&
      account.pw_dir) {
    return account.pw_dir;
  }
  return std::string();
}

std::string SystemStateFolder() {
  const char* state = std::getenv("STATE_DIRECTORY");
  if (state && state[0] == '/') {
    const std::string folders = state;
    // "/a:/b" gives "/a"; without a colon find returns npos and substr keeps the whole text.
    return folders.substr(0, folders.find(':'));
  }
  return "/var/lib/zelmora";
}

std::string UserStateFolder() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home && state_home[0] == '/') return std::string(state_home) + "/zelmora";
  return UserHomeFolder() + "/.local/state/zelmora";
}

bool RunsAsRoot() { return ::geteuid() == 0; }

bool DescriptorIsFolder(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PathOfDescriptor(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // A target that fills the buffer may have been cut short, so it counts as unreadable.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  target.resize(static_cast<size_t>(n));
  return target;
}

std::string SystemErrorText(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text ? text : "";
}

}  // namespace zelmora
