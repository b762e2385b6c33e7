/*
 * One flag, set by useTerminalScreen() together with the keyboard's mode, picks the screen that
 * display() returns, so what is drawn matches how keys read.
 */
#include "machine/devices.h"

namespace machine {

void Devices::useTerminalScreen(bool terminalScreen) {
    terminalScreenActive = terminalScreen;
    keyboard.setMode(terminalScreen ? Keyboard::Mode::terminal : Keyboard::Mode::bios);
}

DisplayView& Devices::display() {
    if (terminalScreenActive) {
        return terminal;
    }
    return screen;
}

const DisplayView& Devices::display() const {
    if (terminalScreenActive) {
        return terminal;
    }
    return screen;
}

}  // namespace machine
