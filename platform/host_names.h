// This machine's own names: its host name and its fully qualified name as
// the resolver gives it. Looked up when asked (the resolver may take a
// moment), so callers ask once. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace zelmora {

// The host name and, when the resolver knows a different canonical name,
// that one too; empty when the machine has no name.
std::vector<std::string> LocalHostNames();

}  // namespace zelmora
