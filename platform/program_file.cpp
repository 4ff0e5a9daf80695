/*
 * Reads the /proc/self/exe link into a buffer that doubles until the path fits.
 */
#include "platform/program_file.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/exception.h"
#include "platform/paths.h"

namespace zelmora {

std::string ProgramFilePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw Exception(SystemErrorText(errno));
    // A full buffer may hold a cut path, so 4096 bytes read means another try with 8192.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace zelmora
