/*
 * Draws eight bytes from getrandom and scales their top 53 bits by 2^-53, so the largest result is
 * 1 - 2^-53.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "platform/exception.h"
#include "platform/paths.h"

namespace zelmora {

double RandomUnit() {
  uint64_t bits = 0;
  auto* into = reinterpret_cast<unsigned char*>(&bits);
  size_t got = 0;
  while (got < sizeof bits) {
    // A call may deliver fewer bytes than asked; the next continues behind them.
    const ssize_t n = getrandom(into + got, sizeof bits - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception(Format("getrandom: %s", {SystemErrorText(errno)}));
    }
    got += static_cast<size_t>(n);
  }
  // The top 53 bits fill a double's mantissa exactly.
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

}  // namespace zelmora
