// The 25x80 BIOS text screen: cells of character and attribute, the cursor,
// its shape and the video mode.
#pragma once

#include <cstdint>

#include "machine/display_view.h"

namespace machine {

class Screen : public DisplayView {
  public:
    static constexpr std::uint8_t normalAttribute = 0x07;

    struct Cell {
        std::uint8_t character = ' ';
        std::uint8_t attribute = normalAttribute;
    };

    void reset();

    const Cell& cell(int atRow, int atColumn) const { return state.cells[atRow][atColumn]; }
    int cursorRow() const override { return state.row; }
    int cursorColumn() const override { return state.column; }
    int cursorStartLine() const { return state.cursorStart; }
    int cursorEndLine() const { return state.cursorEnd; }
    int videoMode() const { return state.mode; }

    void setCursor(int newRow, int newColumn);
    void setCursorShape(int startLine, int endLine);
    void setVideoMode(int newMode);

    // DOS console output: a character at the cursor, carriage return, line
    // feed, backspace, bell and tab as the console handles them.
    void teletype(std::uint8_t byte);
    void blankWindow(int top, int left, int bottom, int right, std::uint8_t attribute);
    void scrollWindowUp(int top, int left, int bottom, int right, std::uint8_t attribute);
    void scrollWindowDown(int top, int left, int bottom, int right, std::uint8_t attribute);
    std::uint8_t characterAtCursor() const;
    void writeStringInAttribute(const char* text, std::uint8_t attribute);

    // The display view: code page characters in Unicode, attributes as
    // colours with bright and blink.
    DisplayCell displayCell(int atRow, int atColumn) const override;
    CursorShape cursorShape(bool keyAwaited) const override;
    // Changes since the front end last looked; changedSinceTaken() only
    // peeks.
    bool takeChanged() override;
    bool changedSinceTaken() const override { return state.changed; }

  private:
    // The cursor to the next row, scrolling below the bottom row.
    void newLine();
    // The cursor one cell on, wrapping after the last column.
    void advance();

    static constexpr int colourTextMode = 3;
    static constexpr int colourCursorStart = 6;
    static constexpr int colourCursorEnd = 7;

    // Power-on: blank, the cursor home in the colour text mode's shape.
    struct State {
        Cell cells[rows][columns];
        int row = 0;
        int column = 0;
        int cursorStart = colourCursorStart;
        int cursorEnd = colourCursorEnd;
        int mode = colourTextMode;
        bool changed = true;
    };
    State state;
};

}  // namespace machine
