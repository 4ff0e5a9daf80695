// The web administration's users: the file "webusers" beside the
// configuration file, one "name:hash" line per user (a libcrypt hash). While
// it lists at least one user, every web request needs a user's name and
// password. Written only by the /PASSWORD and /NOPASSWORD switches, in one
// step (web/access_file.h: never through a link) and readable by its owner
// alone; read by the web server on
// each request (web/access_file.h). Plain functions over values and files;
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

inline constexpr const char* kWebUsersFileName = "webusers";

struct TzeWebUser {
  std::string Name;
  std::string Hash;  // empty for a line without ':', which nobody can log in with
};

// Every line that is not blank is a user: a line that cannot be used still
// counts, so that a damaged file locks the pages rather than opening them.
std::vector<TzeWebUser> ParseWebUsers(std::string_view text);
std::string FormatWebUsers(const std::vector<TzeWebUser>& users);

// A name that can stand in the file and in HTTP Basic credentials: not
// empty, without ':' and control characters.
bool IsValidWebUserName(std::string_view name);

// Adds the user or replaces its hash, keeping the other lines. Raises
// Exception on file errors and when the file or its folder is one that the
// pages refuse (a link, a FIFO, another owner's: ReadAccessFile), which is
// then left as it is. With `make_folder` the file's missing folders are made
// (mode 0700): a desktop user's own.
void SetWebUser(const std::string& path, const std::string& name, const std::string& hash,
                bool make_folder = false);
// Removes the user; false when it was not listed (the file is then left
// alone). Raises Exception on file errors.
bool RemoveWebUser(const std::string& path, const std::string& name);

}  // namespace zelmora
