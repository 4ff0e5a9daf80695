// The times of the runs that outlive a restart, so that monitoring does not
// take a restarted machine for one that never synchronised: per project its
// last attempt, last success and last success that brought changes (Unix
// seconds). One small text file in the program's state folder (the daemon's
// unit gives it one; the desktop program uses the user's). Loop thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

#include "core/run_history.h"

namespace zelmora {

// The file's name in the state folder.
inline constexpr const char* kRunStateFileName = "run-state";

// The text of the file: a first line naming the format, then one line per
// project: the three times and the name in hexadecimal (a name may hold any
// byte but NUL).
std::string RunStateText(const std::vector<TzeProjectRunRecord>& projects);
// The projects of such a text with only those times set. Lines that do not
// read are skipped; a text of another format gives none. At most
// kMaxKeptProjects are taken.
std::vector<TzeProjectRunRecord> ParseRunState(std::string_view text);
inline constexpr size_t kMaxKeptProjects = 10000;

// Reads the file (none, or one that does not read: no projects) and writes
// it atomically, making the folder when missing. A failure to write raises.
std::vector<TzeProjectRunRecord> ReadRunStateFile(const std::string& path);
void WriteRunStateFile(const std::string& path, const std::vector<TzeProjectRunRecord>& projects);
// Makes the state folder and the folders above it when missing (no link
// that others may swap on the way) and returns a descriptor of it; raises
// when that fails.
UniqueFd MakeStateFolder(const std::string& folder);

}  // namespace zelmora
