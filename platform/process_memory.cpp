#include "platform/process_memory.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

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

double ProcessStartUnix() {
  // Field 22 of /proc/self/stat, after the command name in parentheses
  // (which may hold blanks and parentheses itself).
  std::ifstream stat_file("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  // The state is field 3; the start time field 22.
  for (int at = 3; at < 22; ++at) {
    if (!(fields >> field)) return 0;
  }
  unsigned long long start_ticks = 0;
  if (!(fields >> start_ticks)) return 0;
  std::ifstream system_stat("/proc/stat");
  std::string line;
  unsigned long long boot = 0;
  while (std::getline(system_stat, line)) {
    if (line.rfind("btime ", 0) == 0) {
      boot = std::stoull(line.substr(6));
      break;
    }
  }
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (boot == 0 || ticks_per_second <= 0) return 0;
  return static_cast<double>(boot) +
         static_cast<double>(start_ticks) / static_cast<double>(ticks_per_second);
}

}  // namespace zelmora
