// What this process holds in memory and when it started, as the kernel
// counts them.
#pragma once

#include <cstdint>

namespace zelmora {

// Bytes of the process's resident set (its pages in memory now); 0 when the
// kernel does not say. Thread-safe.
uint64_t ResidentMemoryBytes();

// When this process started, in Unix seconds (the kernel's start time after
// boot plus the boot time); 0 when the kernel does not say. Thread-safe.
double ProcessStartUnix();

}  // namespace zelmora
