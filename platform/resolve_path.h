// The folder an absolute path leads to, also when its last parts do not exist
// yet: links are followed through every part that exists (as the kernel
// would), "." is dropped and ".." steps up; from the first part that does not
// exist on, the rest is joined as written, ".." stepping up (that is where
// creating the missing folders one by one lands). Paths are UTF-8.
// Thread-safe; no shared state.
#pragma once

#include <string>

namespace zelmora {

// `path` must start with '/'. The result starts with '/' and has no "."
// or ".." parts, no doubled or trailing '/'.
std::string ResolvePath(const std::string& path);

// The same steps without looking at the disk ("." dropped, ".." up, one '/').
std::string LexicalPath(const std::string& path);

}  // namespace zelmora
