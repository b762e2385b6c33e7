// The PC as a device on the loop: addressing, status and identification,
// remote and local state, and the handheld's service requests.
#pragma once

#include <cstdint>

namespace loop {

enum TalkerStateValue : int {
    notTalker = 0,
    idleTalker = 1,
    sendingSendQueue = 2,
    sendingReplyQueue = 3,
};

struct DeviceState {
    std::int16_t ownAddress = -1;  // -1: no loop address yet
    int listener = 0;
    int talkerState = notTalker;
    int remote = 0;
    int renSeen = 0;
    std::uint8_t lastFrameByte = 0;
    std::uint8_t lastSentByte = 0;
    // A transfer is waiting on the loop (TransferScope): an interface clear
    // then aborts it, since the handheld that sends one has given it up.
    int transferRunning = 0;
};

extern DeviceState device;

// What the device's frames ask of the layers above the loop, which fill it
// once at start-up: the loop never includes their headers.
struct DeviceActions {
    // A text on the console's message line, at the normal level.
    void (*showMessage)(const char* text);
    // A device clear clears the screen before it aborts.
    void (*clearScreen)();
    // DDL 1 while the printer is off, and DDL 2.
    void (*togglePrinter)();
    void (*printerOff)();
};

extern const DeviceActions* deviceActions;

constexpr std::uint8_t accessoryId = 0x4E;

void handleFrame(std::uint8_t status);
void handleReturnedFrame();
void handleInterfaceClear();
void sendNextByte();

}  // namespace loop
