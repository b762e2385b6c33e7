// The terminal-type screen of the two terminal machines: an escape-sequence
// interpreter over a 25x80 cell model, with eight soft keys. The inventory of
// sequences it supports is at the top of terminal.cpp.
#pragma once

#include <cstdint>

#include "machine/display_view.h"

namespace machine {

class Terminal : public DisplayView {
  public:
    static constexpr int softKeyCount = labelCount;
    static constexpr int labelSize = 17;  // 16 characters and a terminator
    static constexpr int keyStringSize = 81;
    static_assert(labelSize - 1 == labelLines * labelLineLength);

    // Display-enhancement bits of a cell.
    static constexpr std::uint8_t enhancementBlink = 0x01;
    static constexpr std::uint8_t enhancementInverse = 0x02;
    static constexpr std::uint8_t enhancementUnderline = 0x04;
    static constexpr std::uint8_t enhancementHalfBright = 0x08;

    struct Cell {
        std::uint8_t character = ' ';
        std::uint8_t enhancement = 0;  // the enhancement* bits
    };

    struct SoftKey {
        char label[labelSize] = "";
        std::uint8_t string[keyStringSize] = {};
        int stringLength = 0;
    };

    // Power-on state: blank screen, cursor home and shown, labels shown, the
    // soft keys labelled "f1" to "f8" and sending ESC "p" to ESC "w".
    Terminal() { reset(); }

    void reset();
    // One byte of output to the terminal.
    void put(std::uint8_t byte);

    const Cell& cell(int atRow, int atColumn) const { return state.cells[atRow][atColumn]; }
    int cursorRow() const override { return state.row; }
    int cursorColumn() const override { return state.column; }
    bool cursorVisible() const { return state.cursorShown; }
    bool insertCursorShape() const { return state.insertShape; }
    const SoftKey& softKey(int index) const { return state.softKeys[index]; }
    bool labelsShown() const override { return state.labelsOn; }
    // Line 0 or 1 of soft key `index`'s label: 8 characters padded with
    // blanks, and a terminator; `out` holds labelLineLength + 1 bytes.
    void labelLine(int index, int line, char* out) const;
    bool insertMode() const { return state.inserting; }

    // The display view: ASCII and the upper half of Latin-1, enhancements
    // as blink, inverse, underline and half-bright.
    DisplayCell displayCell(int atRow, int atColumn) const override;
    CursorShape cursorShape(bool keyAwaited) const override;
    void labelText(int key, int line, char32_t* out) const override;
    bool takeChanged() override;
    bool changedSinceTaken() const override { return state.changed; }
    // The output runs on at the bottom row, where it scrolls; a cursor
    // address to another row places what follows, until one comes back.
    ShownAs lastOutputShown() const override { return state.lastShown; }

  private:
    // Where the parser stands inside an escape sequence.
    struct ParserState {
        enum class Phase : std::uint8_t { ground, escape, group, parameters, keyData };
        struct Parameter {
            std::uint8_t letter = 0;  // in lower case
            bool hasValue = false;
            bool relative = false;  // written with a sign
            int value = 0;
        };
        static constexpr int maxParameters = 16;

        Phase phase = Phase::ground;
        std::uint8_t introducer = 0;
        std::uint8_t group = 0;
        std::uint8_t final = 0;
        Parameter parameters[maxParameters];
        int parameterCount = 0;
        Parameter pending;
        int sign = 0;
        // The data bytes of a soft-key definition: wanted, taken, kept.
        int labelWanted = 0;
        int stringWanted = 0;
        int labelTaken = 0;
        int stringTaken = 0;
        char label[labelSize] = "";
        std::uint8_t string[keyStringSize] = {};
    };
    // The layers, defined in terminal.cpp.
    struct Parser;
    struct Actions;
    struct Cells;

    // Power-on, but for the soft keys' own labels and strings.
    struct State {
        Cell cells[rows][columns];
        SoftKey softKeys[softKeyCount];
        ParserState parser;
        int row = 0;
        int column = 0;
        bool cursorShown = true;
        bool insertShape = false;
        bool labelsOn = true;
        bool inserting = false;
        std::uint8_t enhancement = 0;
        bool changed = true;
        bool placing = false;  // a cursor address left the bottom row
        ShownAs lastShown = ShownAs::sequence;
    };
    State state;
};

}  // namespace machine
