// Random numbers from the kernel's generator (getrandom), for jitter that
// must differ between machines started together: a clock or a seed would
// put them in step again. Any thread.
#pragma once

namespace zelmora {

// A number in [0, 1), uniformly spread.
double RandomUnit();

}  // namespace zelmora
