// The machine's keyboard: keys pressed on the host, as the BIOS keyboard
// gives them (character, scan code) or as the terminal-type keyboard sends
// them (bytes, soft keys sending their defined strings).
#pragma once

#include <cstdint>

#include "platform/bios_keyboard.h"

namespace machine {

class Terminal;

// A key as the user presses it on the host.
struct HostKey {
    enum Kind : std::uint8_t {
        character,  // `character` holds the byte (Enter is 0x0D, Esc 0x1B)
        up, down, left, right, home, end, pageUp, pageDown, insert, del,
        ctrlHome, ctrlEnd, ctrlLeft, ctrlRight, shiftTab,
        f1, f2, f3, f4, f5, f6, f7, f8, f9, f10,
    };
    Kind kind = character;
    std::uint8_t characterCode = 0;
};

class Keyboard {
public:
    enum class Mode { bios, terminal };

    explicit Keyboard(const Terminal& terminal);

    void reset();
    void setMode(Mode newMode) { mode = newMode; }
    Mode currentMode() const { return mode; }

    void press(HostKey key);

    // The BIOS keyboard.
    bool biosKeyWaiting() const;
    platform::BiosKey takeBiosKey();
    // The terminal keyboard: the next byte, or -1.
    int takeTerminalByte();

    bool empty() const;

private:
    const Terminal& terminal;
    Mode mode = Mode::bios;
    // A fixed ring of pending BIOS keys or terminal bytes; laid out by
    // keyboard.cpp.
    static constexpr int bufferSize = 256;
    std::uint16_t buffer[bufferSize] = {};
    int head = 0;
    int count = 0;
};

}  // namespace machine
