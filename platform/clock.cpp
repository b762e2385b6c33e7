/*
 * Reads the steady clock as 32-bit milliseconds and passes a polling wait's deadline to the
 * attached host.
 */
#include "platform/clock.h"

#include <chrono>

#include "platform/host.h"

namespace platform {

std::uint32_t elapsedMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the count modulo 2^32, so an unsigned difference holds across the wrap: 5 -
    // 4294967290 gives 11.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void giveUpAt(std::uint32_t deadline) {
    attachedHost().giveUpBy(deadline);
}

}  // namespace platform
