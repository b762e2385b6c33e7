// The handheld's display on the BIOS text screen.
#pragma once

#include <cstdint>

namespace console {

struct BiosDisplayState {
    bool escapePending = false;
    bool insertMode = false;
    bool insertCursor = false;
    bool cursorOn = false;
    // The last scan line of the text cursor: 7 or 13.
    std::uint16_t cursorEndLine = 7;
};

extern BiosDisplayState biosDisplay;

void showBiosByte(std::uint8_t byte);
void checkVideoMode();
// Cursor shape lines cursorEndLine - 1 to cursorEndLine.
void setNormalCursor();

}  // namespace console
