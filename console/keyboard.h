// Keys typed on the PC: to the handheld as characters and ESC codes, or to
// the PC's own functions.
#pragma once

#include <cstdint>

namespace console {

struct KeyState {
    int keyEscapeState = 0;
    bool ampersandPending = false;
    // The handheld took nothing from the full send queue during a whole code
    // wait: later codes that find it full are dropped at once, as characters
    // are, until one goes in again.
    bool sendStalled = false;
};

extern KeyState keys;

// The PC functions behind the function keys (the soft keys on the terminal
// machines) that the layers above the console own. They fill this once at
// start-up, so that the console never includes their headers; help is the
// console's own.
struct KeyFunctions {
    void (*uploadFile)();
    void (*downloadFile)();
    void (*setupHandheld)();
    void (*togglePrinter)();
    void (*listDirectory)();
    void (*runDosShell)();
    void (*confirmExit)();
};

extern const KeyFunctions* keyFunctions;

// What the BIOS key read gives for an extended key.
enum KeyCode : std::uint8_t {
    keyHome = 0xC8,
    keyEnd = 0xC9,
    keyPageUp = 0xCA,
    keyPageDown = 0xCB,
    keyCtrlHome = 0xCC,
    keyCtrlEnd = 0xCD,
    keyInsert = 0xCE,
    keyDelete = 0xCF,
    keyCtrlRight = 0xD0,
    keyCtrlLeft = 0xD1,
    keyF1 = 0xD2,
    keyF2 = 0xD3,
    keyF3 = 0xD4,
    keyF4 = 0xD5,
    keyF5 = 0xD6,
    keyF6 = 0xD7,
    keyF7 = 0xD8,
    keyF8 = 0xD9,
    keyF9 = 0xDA,
    keyF10 = 0xDB,
    keyUp = 0xDC,
    keyDown = 0xDD,
    keyLeft = 0xDE,
    keyRight = 0xDF,
    keyShiftTab = 0xE0,
    keyUnknown = 0xFF,
};

// BIOS key read with the scan-code translation: never 0.
std::uint8_t readBiosKey();
// 0 at once when no key waits, else as readBiosKey.
std::uint8_t readBiosKeyIfAvailable();

// Key handling of each driver, for a key from poll.
void handleBiosKey(std::uint8_t key);
void handleTerminalKey(std::uint8_t character);

// ESC and the code byte into the send queue, both or neither. While the queue
// has no room for both it waits, serving the loop, for at most
// keyCodeWait_ms; then the code is dropped with the bell, so that a handheld
// that has gone away never freezes the keyboard.
void sendKeyCode(std::uint8_t code);
constexpr std::uint32_t keyCodeWait_ms = 3000;

}  // namespace console
