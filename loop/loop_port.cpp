/*
 * Brings the interface chip up and down and polls it for work. servicePoll() first copies the
 * service request into R3 and R0, then hands one event to the loop device, or lets it send a byte
 * when there is none. startChip() leaves the chip in reset, so no frame is taken until
 * releaseChip().
 */
#include "loop/loop_port.h"

#include <cstdio>

#include "loop/loop_device.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"

namespace loop {

namespace {

// The chip's only settle time after the reset write is this count.
constexpr int resetSettleCount = 3000;

// Two values, so a port that reads the same whatever is written fails at least one.
constexpr std::uint8_t presencePatterns[] = {0xFF, 0xAA};
constexpr std::uint8_t presenceStatusMask = 0x1F;

constexpr std::uint8_t eventBits = r1InterfaceClear | r1FrameReceived | r1FrameReturned;

constexpr std::uint8_t without(std::uint8_t bits) {
    return static_cast<std::uint8_t>(~bits);
}

void settleAfterReset() {
    // Volatile so that the count is really made.
    volatile int count = resetSettleCount;
    while (count > 0) {
        count = count - 1;
    }
}

}  // namespace

void modifyRegister(platform::PortAddress address, std::uint8_t keep, std::uint8_t set) {
    const std::uint8_t value = platform::inPort(address);
    platform::outPort(address, static_cast<std::uint8_t>((value & keep) | set));
}

void reportMissingCard() {
    char text[64];
    std::snprintf(text, sizeof text, "ERROR: no TALVOR card at address %X\n",
                  static_cast<unsigned>(port.portMap.r0));
    platform::writeText(text);
    platform::exitProgram(1);
}

void startChip() {
    const PortMap& map = port.portMap;
    if ((platform::inPort(map.r7) & r7CardCheckMask) != r7CardCheckMask) {
        reportMissingCard();
    }
    platform::outPort(map.r0, r0Reset);
    platform::outPort(map.r7, r7Started);
    settleAfterReset();
    platform::outPort(map.r3, 0x00);
    platform::outPort(map.r4, r4NoAddress);
}

int cardPresent() {
    const PortMap& map = port.portMap;
    // Exactly output-ready is required, so a pending event also gives 0; the class bits are masked
    // off.
    if ((platform::inPort(map.r1) & presenceStatusMask) != r1OutputReady) {
        return 0;
    }
    // PortMap has no field for R6, so its port is computed: R0 at 0x300 and R1 at 0x700 put it at
    // 0x300 + 6 * 0x400 = 0x1B00.
    const platform::PortAddress scratch = map.registerAddress(6);
    for (std::uint8_t pattern : presencePatterns) {
        platform::outPort(scratch, pattern);
        if (platform::inPort(scratch) != pattern) {
            return 0;
        }
    }
    return 1;
}

void releaseChip() {
    platform::outPort(port.portMap.r0, r0Released);
}

void stopChip() {
    platform::outPort(port.portMap.r0, r0Reset);
    platform::outPort(port.portMap.r7, r7Stopped);
}

void servicePoll() {
    const PortMap& map = port.portMap;
    const bool request = port.serviceRequest != 0;
    modifyRegister(map.r3, without(r3ServiceRequest), request ? r3ServiceRequest : 0);
    // Clearing the frame-done bit here lets every command go out only once.
    modifyRegister(map.r0, without(r0ServiceRequest | r0FrameDone), request ? r0ServiceRequest : 0);
    // The first read may catch the register while it changes.
    platform::inPort(map.r1);
    const std::uint8_t status = platform::inPort(map.r1);
    if ((status & eventBits) != 0) {
        // Stored before the handlers run, so that an LPD handled below can clear it and leave it
        // clear until the next event.
        port.loopActive = status;
        // Tested first: an interface clear is also held as a received frame, and handleFrame()
        // would treat it as an ordinary command.
        if ((status & r1InterfaceClear) != 0) {
            handleInterfaceClear();
        } else if ((status & r1FrameReceived) != 0) {
            handleFrame(status);
        } else {
            handleReturnedFrame();
        }
    } else if ((status & r1OutputReady) != 0) {
        sendNextByte();
    }
}

}  // namespace loop
