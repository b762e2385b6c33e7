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

// R0, written by read-modify-write except for the reset and release values.
constexpr std::uint8_t r0Talker = 0x20;
constexpr std::uint8_t r0Listener = 0x10;
constexpr std::uint8_t r0ServiceRequest = 0x08;
constexpr std::uint8_t r0FrameDone = 0x04;
constexpr std::uint8_t r0ClearInterfaceClear = 0x02;
constexpr std::uint8_t r0Reset = 0x01;
constexpr std::uint8_t r0Released = 0x00;

// R1 as read: the class of the received frame and the events.
constexpr std::uint8_t r1NotData = 0x80;     // clear: a data frame
constexpr std::uint8_t r1ReadyClass = 0x20;  // with r1NotData: a ready frame, else a command
constexpr std::uint8_t r1InterfaceClear = 0x10;
constexpr std::uint8_t r1FrameReceived = 0x04;
constexpr std::uint8_t r1FrameReturned = 0x02;
constexpr std::uint8_t r1OutputReady = 0x01;
// R1 as written: the class of the next frame the device originates.
constexpr std::uint8_t r1SendData = 0x00;
constexpr std::uint8_t r1SendReady = 0xA0;

constexpr std::uint8_t r3ServiceRequest = 0x20;
constexpr std::uint8_t r3ParallelPollEnabled = 0x10;

constexpr std::uint8_t r4NoAddress = 0x1F;

constexpr std::uint8_t r7CardCheckMask = 0x3F;
constexpr std::uint8_t r7Started = 0x00;
constexpr std::uint8_t r7Stopped = 0x01;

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

// Register := (register AND keep) OR set.
void modifyRegister(platform::PortAddress address, std::uint8_t keep, std::uint8_t set);

// Prints the missing-card message and ends the program with status 1.
[[noreturn]] void reportMissingCard();

}  // namespace loop
