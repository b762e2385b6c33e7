// Where the interface chip's registers are, bringing it up and down, and the
// service poll that hands its events to the loop device.
#pragma once

#include <cstdint>

#include "platform/ports.h"

namespace loop {

struct PortMap {
    platform::PortAddress r0 = 0;
    platform::PortAddress r1 = 0;
    platform::PortAddress r2 = 0;
    platform::PortAddress r3 = 0;
    platform::PortAddress r4 = 0;
    platform::PortAddress r7 = 0;
    // Register n lies at r0 + n * (r1 - r0).
    platform::PortAddress registerAddress(int n) const {
        return static_cast<platform::PortAddress>(r0 + n * (r1 - r0));
    }
};

struct PortState {
    PortMap portMap;
    // The R1 value of the last interface-clear, frame or returned-frame event;
    // non-zero once the loop has been active. LPD clears it.
    std::uint8_t loopActive = 0;
    // The PC wants the handheld's attention.
    int serviceRequest = 0;
};

extern PortState port;

// Card check, reset and register set-up; ends the program when the card is
// missing.
void startChip();
// Presence test: 1 present, 0 not.
int cardPresent();
void releaseChip();
void stopChip();
// Handles at most one chip event.
void servicePoll();

// Prints the missing-card message and ends the program with status 1.
[[noreturn]] void reportMissingCard();

}  // namespace loop
