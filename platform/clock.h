// A steady clock for waits that must give up after a while (on DOS the BIOS
// timer tick count serves for it).
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds on a clock that never goes back; it wraps after about 49 days,
// so callers compare differences.
std::uint32_t elapsedMilliseconds();

// A wait that polls gives up at `deadline` (a time of elapsedMilliseconds):
// the host's own waits end by then, so that the give-up is seen in time.
void giveUpAt(std::uint32_t deadline);

}  // namespace platform
