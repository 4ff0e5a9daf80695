// The full path of the running program file (UTF-8), as /proc/self/exe names
// it; the installer registers it as the service's command. Thread-safe.
#pragma once

#include <string>

namespace zelmora {

// Raises Exception when the kernel cannot tell.
std::string ProgramFilePath();

}  // namespace zelmora
