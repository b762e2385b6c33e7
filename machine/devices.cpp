#include "machine/devices.h"

namespace machine {

void Devices::useTerminalScreen(bool terminalScreen) {
    terminalScreenActive = terminalScreen;
    keyboard.setMode(terminalScreen ? Keyboard::Mode::terminal : Keyboard::Mode::bios);
}

}  // namespace machine
