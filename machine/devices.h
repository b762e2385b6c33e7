// The devices of the machine the program runs on, created once by host/: the
// 25x80 screen, the terminal-type screen, the keyboard, and the chip when
// there is a card. The platform services act on them; the front end reads
// them.
#pragma once

#include "machine/chip.h"
#include "machine/keyboard.h"
#include "machine/screen.h"
#include "machine/terminal.h"

namespace machine {

struct Devices {
    Screen screen;
    Terminal terminal;
    Keyboard keyboard{terminal};
    Chip* chip = nullptr;  // null without a card
    bool terminalScreenActive = false;

    // The console driver chose its screen; the keyboard follows it.
    void useTerminalScreen(bool terminalScreen);
    // The screen the console driver chose, as the front end draws it.
    DisplayView& display();
    const DisplayView& display() const;
};

}  // namespace machine
