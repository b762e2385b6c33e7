// Reading the screens in tests, and filling the BIOS text screen through its
// own services.
#pragma once

#include <string>

#include "host/machine.h"
#include "machine/screen.h"

namespace testsupport {

// The characters of one row of the BIOS screen or the terminal, all 80.
template <typename Grid>
std::string rowText(const Grid& grid, int row) {
    std::string text;
    for (int column = 0; column < Grid::columns; ++column) {
        text.push_back(static_cast<char>(grid.cell(row, column).character));
    }
    return text;
}

// Without its trailing blanks.
inline std::string trimmed(const std::string& text) {
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

template <typename Grid>
std::string trimmedRow(const Grid& grid, int row) {
    return trimmed(rowText(grid, row));
}

// A row of the screen the machine shows now, without its trailing blanks.
inline std::string shownRow(host::Machine& host, int row) {
    return host.terminalScreenActive() ? trimmedRow(host.terminal(), row)
                                       : trimmedRow(host.screen(), row);
}

// A character that differs from its neighbours in the row and the column.
inline char patternCharacter(int row, int column) {
    static const char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr int count = sizeof symbols - 1;
    return symbols[(row * 7 + column) % count];
}

inline std::string patternRow(int row) {
    std::string text;
    for (int column = 0; column < machine::Screen::columns; ++column) {
        text.push_back(patternCharacter(row, column));
    }
    return text;
}

// Fills every cell with the pattern in `attribute`, leaving the cursor at
// (0, 0). Row 24 is written on row 23 and moved down, since writing its last
// cell in place would scroll the screen.
inline void fillScreen(machine::Screen& screen, std::uint8_t attribute) {
    constexpr int lastRow = machine::Screen::rows - 1;
    screen.setCursor(lastRow - 1, 0);
    screen.writeStringInAttribute(patternRow(lastRow).c_str(), attribute);
    screen.scrollWindowDown(lastRow - 1, 0, lastRow, machine::Screen::columns - 1, attribute);
    for (int row = lastRow - 1; row >= 0; --row) {
        screen.setCursor(row, 0);
        screen.writeStringInAttribute(patternRow(row).c_str(), attribute);
    }
    screen.setCursor(0, 0);
}

}  // namespace testsupport
