// The handheld's display on the terminal-type screen, and its soft keys.
#pragma once

#include <cstdint>

namespace console {

struct TerminalDisplayState {
    int escapeCount = 0;
    bool insertCursor = false;
};

extern TerminalDisplayState terminalDisplay;

void showTerminalByte(std::uint8_t byte);
void setProgramSoftKeys();
void setPlainSoftKeys();

}  // namespace console
