// The terminal-type screen of the two terminal machines: an escape-sequence
// interpreter over a 25x80 cell model, with eight soft keys. The inventory of
// sequences it supports is at the top of terminal.cpp.
#pragma once

#include <cstdint>

namespace machine {

class Terminal {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;
    static constexpr int softKeyCount = 8;
    static constexpr int labelSize = 17;   // 16 characters and a terminator
    static constexpr int keyStringSize = 81;

    struct Cell {
        std::uint8_t character = ' ';
        std::uint8_t enhancement = 0;  // display-enhancement bits, see terminal.cpp
    };

    struct SoftKey {
        char label[labelSize] = "";
        std::uint8_t string[keyStringSize] = {};
        int stringLength = 0;
    };

    void reset();
    // One byte of output to the terminal.
    void put(std::uint8_t byte);

    const Cell& cell(int atRow, int atColumn) const { return cells[atRow][atColumn]; }
    int cursorRow() const { return row; }
    int cursorColumn() const { return column; }
    bool cursorVisible() const { return cursorShown; }
    bool insertCursorShape() const { return insertShape; }
    const SoftKey& softKey(int index) const { return softKeys[index]; }
    bool labelsShown() const { return labelsOn; }

    bool takeChanged();

private:
    Cell cells[rows][columns];
    SoftKey softKeys[softKeyCount];
    int row = 0;
    int column = 0;
    bool cursorShown = true;
    bool insertShape = false;
    bool labelsOn = true;
    bool changed = true;
};

}  // namespace machine
