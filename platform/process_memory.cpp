#include "platform/process_memory.h"

#include <unistd.h>

#include <fstream>

namespace zelmora {

uint64_t ResidentMemoryBytes() {
  // "size resident shared text lib data dt", in pages.
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0;
  uint64_t resident = 0;
  if (!(statm >> size >> resident)) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

}  // namespace zelmora
