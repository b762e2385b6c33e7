// The machine's keyboard: keys pressed on the host, as the BIOS keyboard
// gives them (character, scan code) or as the terminal-type keyboard sends
// them (bytes, soft keys sending their defined strings).
#pragma once

#include <cstdint>

namespace machine {

class Terminal;

// A key as the BIOS keyboard service gives it.
struct BiosKey {
    std::uint8_t character;  // ASCII code, 0 for an extended key
    std::uint8_t scanCode;
};

// A key as the user presses it on the host.
struct HostKey {
    enum Kind : std::uint8_t {
        character,  // `character` holds the byte (Enter is 0x0D, Esc 0x1B)
        up,
        down,
        left,
        right,
        home,
        end,
        pageUp,
        pageDown,
        insert,
        del,
        ctrlHome,
        ctrlEnd,
        ctrlLeft,
        ctrlRight,
        shiftTab,
        f1,
        f2,
        f3,
        f4,
        f5,
        f6,
        f7,
        f8,
        f9,
        f10,
        shiftHome,
        // The numeric keypad: `character` holds what the key types ('0' to
        // '9', an operator, '.', Enter as 0x0D).
        keypad,
        // Alt held with the key that types `character` (Shift changes
        // nothing). The BIOS gives the PC's Alt code, the terminal keyboard
        // has no Alt key; an Alt key the PC has no code for is no key.
        alt,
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

    // A key into the ring; dropped when the ring is full, as a full BIOS
    // buffer drops it.
    void press(HostKey key);
    // Keys the ring still takes.
    int room() const { return bufferSize - count; }
    // Keys in the ring, held or not.
    int keysPending() const { return count; }

    // While held, the keys in the ring wait: reads find none, except the
    // rest of a key already begun.
    void holdKeys(bool hold) { held = hold; }

    // The BIOS keyboard.
    bool biosKeyWaiting() const;
    BiosKey takeBiosKey();
    // The terminal keyboard: the next byte, or -1.
    int takeTerminalByte();
    // DOS direct console input on the BIOS keyboard: the character, or 0 and
    // on the next call the scan code for an extended key; -1 when none waits.
    int takeDosCharacter();

    // Drops what is still to come of the key taken last: the further bytes of
    // a terminal key, the scan code DOS gives after an extended key's 0.
    void dropRestOfKey();

    // Nothing to give in the current mode.
    bool empty() const;

    // A read waits for the user to press a key (a prompt, a pause).
    void setReadWaiting(bool waiting) { readAwaitsKey = waiting; }
    bool readWaiting() const { return readAwaitsKey; }

    // One line naming the host keys of the current mode that are not marked
    // as such on a host keyboard, for the line under the screen. It fits an
    // 80-column terminal after a one-column margin.
    const char* legend() const;

  private:
    const Terminal& terminal;
    Mode mode = Mode::bios;
    // A fixed ring of pending host keys.
    static constexpr int bufferSize = 256;
    HostKey buffer[bufferSize] = {};
    int head = 0;
    int count = 0;
    bool held = false;
    // The terminal key whose bytes are being given out, and the next one.
    HostKey sendingKey;
    int sendingPosition = -1;  // -1: none
    // The scan code DOS gives after the 0 of an extended key, or -1.
    int dosScanCode = -1;
    bool readAwaitsKey = false;

    HostKey pop();
};

}  // namespace machine
