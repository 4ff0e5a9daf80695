// Where a relative path from the server lands: the project's root folder
// followed by the relative path, its backslashes turned into '/'. The path
// must begin with a backslash and name something below the root through
// plain names only: no "." or ".." component, no NUL byte, not the root
// itself. Anything else raises "Nedozvoljena putanja '%s'" with the relative
// path, before the caller fetches or touches anything. Links inside the
// project are the user's own and are not resolved. Text is Windows-1250.
// Thread-safe.
#pragma once

#include <string>

namespace zelmora {

// Root + relative path with '/' separators (Windows-1250).
std::string ConfinedTarget(const std::string& root, const std::string& relative);
// Base + relative path with '/' separators, without the checks (for a local
// content source, whose relative path was checked with its target).
std::string JoinRelative(const std::string& base, const std::string& relative);

}  // namespace zelmora
