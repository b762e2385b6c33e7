// The program's own device path, driven as its main loop drives it, for the
// benchmarks that measure it on a link.
#pragma once

namespace bench {

// The chip at the usual card base, brought up as the start-up does.
void bringUpChip();

// One pass of the device's side: the service poll and, as the main loop
// does, taking what was received.
void devicePass();

}  // namespace bench
