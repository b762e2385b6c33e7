// Which of the machine's screens the console drives. The console driver that
// detection installs says it: the BIOS text screen for the BIOS driver, the
// terminal-type screen for the terminal driver. DOS console output, the BIOS
// video services and the keyboard follow the choice.
#pragma once

namespace platform {

void useBiosScreen();
void useTerminalScreen();

}  // namespace platform
