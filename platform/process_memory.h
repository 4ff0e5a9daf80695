// What this process holds in memory, as the kernel counts it.
#pragma once

#include <cstdint>

namespace zelmora {

// Bytes of the process's resident set (its pages in memory now); 0 when the
// kernel does not say. Thread-safe.
uint64_t ResidentMemoryBytes();

}  // namespace zelmora
