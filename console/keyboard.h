// Keys typed on the PC: to the handheld as characters and ESC codes, or to
// the PC's own functions.
#pragma once

#include <cstdint>

namespace console {

struct KeyState {
    int keyEscapeState = 0;
    bool ampersandPending = false;
};

extern KeyState keys;

// BIOS key read with the scan-code translation: never 0.
std::uint8_t readBiosKey();
// 0 at once when no key waits, else as readBiosKey.
std::uint8_t readBiosKeyIfAvailable();

// Key handling of each driver, for a key from poll.
void handleBiosKey(std::uint8_t key);
void handleTerminalKey(std::uint8_t character);

void sendKeyCode(std::uint8_t code);

}  // namespace console
