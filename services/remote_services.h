// Services the handheld asks of the PC: DOS command, loop selection, display
// log and printer mode.
#pragma once

#include <cstdint>

namespace services {

void runHostCommand();
void selectLoop();
void openDisplayLog();
void logDisplayByte(std::uint8_t byte);
void printDisplayByte(std::uint8_t byte);
void togglePrinter();
// The handheld's printer-off command.
void printerOff();

}  // namespace services
