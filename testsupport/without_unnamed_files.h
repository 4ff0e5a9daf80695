// A child process in which the kernel refuses unnamed files (opening with
// O_TMPFILE fails with EOPNOTSUPP, as on a file system that has none), so
// that TemporaryFile takes its named form on any file system; and a named
// temporary left behind as a crash leaves it. For tests; call from the
// test's thread (the child is made with fork).
#pragma once

#include <functional>
#include <string>

namespace zelmora::testing {

// Runs `body` in such a child and waits for it; true when body returned
// true. The child ends with _exit, so nothing of the parent's is destroyed
// twice, and whatever body leaves undestroyed stays as a crash leaves it.
bool InChildWithoutUnnamedFiles(const std::function<bool()>& body);

// Makes a named temporary file in `folder` with TemporaryFile, writes to it
// and ends the process that made it without a commit; returns the file's
// name (empty when no single new entry appeared).
std::string LeaveTemporaryFile(const std::string& folder);

}  // namespace zelmora::testing
