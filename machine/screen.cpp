// The BIOS text screen: 25 rows of 80 cells, each a character and an
// attribute, with one cursor (position and scan-line shape) and the video mode.
//
// Services and what they do to the cells:
//
//   teletype(byte)            DOS console output. 0x0D column 0; 0x0A next row
//                             (no carriage return, DOS sends that first); 0x08
//                             one column left, stopping at column 0, nothing
//                             erased; 0x07 nothing on the screen (the front end
//                             sounds it); 0x09 blanks up to the next multiple
//                             of 8 columns. Every other byte replaces the cell's
//                             character and keeps its attribute. After column
//                             79 the cursor goes to column 0 of the next row;
//                             below row 24 the screen scrolls up one row and
//                             the new bottom row is blank in attribute 0x07.
//   writeStringInAttribute    each character with the given attribute at the
//                             cursor, advancing and wrapping as teletype does;
//                             "\n" is carriage return and line feed, "\r"
//                             carriage return.
//   blankWindow               blanks in the given attribute; the cursor stays.
//   scrollWindowUp/Down       one row, the row that comes in blank in the given
//                             attribute; the cursor stays.
//   characterAtCursor         the cell's character; a cell holding 0 reads as a
//                             blank.
//   setVideoMode              any mode value is remembered; 2 and 3 are the
//                             80-column colour text modes, 7 the monochrome one,
//                             and every other mode shows the same cells. The
//                             switch clears the screen, homes the cursor and
//                             gives the mode's default cursor shape (6 to 7; in
//                             mode 7, 11 to 12).
//   setCursor                 a position off the screen is held at its edge.
//
// Not modelled: display pages other than 0, graphics and 40-column modes (every
// mode shows the same 25x80 cells), the blinking of the cursor, the bell's
// sound, the BIOS data area, fonts.
#include "machine/screen.h"

#include <algorithm>

#include "machine/code_page.h"

namespace machine {

namespace {

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t backspace = 0x08;
constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t tab = 0x09;
constexpr int tabWidth = 8;

constexpr int monochromeMode = 7;
constexpr int monochromeCursorStart = 11;
constexpr int monochromeCursorEnd = 12;

// Holds a window to the screen; false when nothing of it is left.
bool clip(int& top, int& left, int& bottom, int& right) {
    top = std::clamp(top, 0, Screen::rows - 1);
    bottom = std::clamp(bottom, 0, Screen::rows - 1);
    left = std::clamp(left, 0, Screen::columns - 1);
    right = std::clamp(right, 0, Screen::columns - 1);
    return top <= bottom && left <= right;
}

}  // namespace

void Screen::reset() {
    state = State{};
}

void Screen::setCursor(int newRow, int newColumn) {
    state.row = std::clamp(newRow, 0, rows - 1);
    state.column = std::clamp(newColumn, 0, columns - 1);
    state.changed = true;
}

void Screen::setCursorShape(int startLine, int endLine) {
    state.cursorStart = startLine;
    state.cursorEnd = endLine;
    state.changed = true;
}

void Screen::setVideoMode(int newMode) {
    blankWindow(0, 0, rows - 1, columns - 1, normalAttribute);
    state.mode = newMode;
    state.row = 0;
    state.column = 0;
    const bool monochrome = newMode == monochromeMode;
    state.cursorStart = monochrome ? monochromeCursorStart : colourCursorStart;
    state.cursorEnd = monochrome ? monochromeCursorEnd : colourCursorEnd;
    state.changed = true;
}

void Screen::newLine() {
    if (state.row == rows - 1) {
        scrollWindowUp(0, 0, rows - 1, columns - 1, normalAttribute);
    } else {
        ++state.row;
    }
}

void Screen::advance() {
    if (++state.column == columns) {
        state.column = 0;
        newLine();
    }
}

void Screen::teletype(std::uint8_t byte) {
    state.changed = true;
    switch (byte) {
        case carriageReturn:
            state.column = 0;
            return;
        case lineFeed:
            newLine();
            return;
        case backspace:
            if (state.column > 0) {
                --state.column;
            }
            return;
        case bell:
            return;
        case tab:
            do {
                teletype(' ');
            } while (state.column % tabWidth != 0);
            return;
        default:
            state.cells[state.row][state.column].character = byte;
            advance();
            return;
    }
}

void Screen::blankWindow(int top, int left, int bottom, int right, std::uint8_t attribute) {
    if (!clip(top, left, bottom, right)) {
        return;
    }
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            state.cells[r][c] = Cell{' ', attribute};
        }
    }
    state.changed = true;
}

void Screen::scrollWindowUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    if (!clip(top, left, bottom, right)) {
        return;
    }
    for (int r = top; r < bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            state.cells[r][c] = state.cells[r + 1][c];
        }
    }
    blankWindow(bottom, left, bottom, right, attribute);
}

void Screen::scrollWindowDown(int top, int left, int bottom, int right, std::uint8_t attribute) {
    if (!clip(top, left, bottom, right)) {
        return;
    }
    for (int r = bottom; r > top; --r) {
        for (int c = left; c <= right; ++c) {
            state.cells[r][c] = state.cells[r - 1][c];
        }
    }
    blankWindow(top, left, top, right, attribute);
}

std::uint8_t Screen::characterAtCursor() const {
    const std::uint8_t character = state.cells[state.row][state.column].character;
    return character == 0 ? std::uint8_t{' '} : character;
}

void Screen::writeStringInAttribute(const char* text, std::uint8_t attribute) {
    state.changed = true;
    for (; *text != '\0'; ++text) {
        const auto byte = static_cast<std::uint8_t>(*text);
        if (byte == lineFeed) {
            state.column = 0;
            newLine();
        } else if (byte == carriageReturn) {
            state.column = 0;
        } else {
            state.cells[state.row][state.column] = Cell{byte, attribute};
            advance();
        }
    }
}

DisplayCell Screen::displayCell(int atRow, int atColumn) const {
    constexpr std::uint8_t foregroundBits = 0x07;
    constexpr int backgroundShift = 4;
    constexpr std::uint8_t brightBit = 0x08;
    constexpr std::uint8_t blinkBit = 0x80;
    const Cell& shown = state.cells[atRow][atColumn];
    DisplayCell cell;
    cell.character = fromCodePage(shown.character);
    cell.look.foreground = shown.attribute & foregroundBits;
    cell.look.background = (shown.attribute >> backgroundShift) & foregroundBits;
    cell.look.bright = (shown.attribute & brightBit) != 0;
    cell.look.blink = (shown.attribute & blinkBit) != 0;
    return cell;
}

CursorShape Screen::cursorShape(bool keyAwaited) const {
    // The cursor is off when its start line has this bit, or starts below
    // its end.
    constexpr int cursorOff = 0x20;
    constexpr int blockLines = 3;
    if ((state.cursorStart & cursorOff) != 0 || state.cursorStart > state.cursorEnd) {
        return keyAwaited ? CursorShape::underline : CursorShape::hidden;
    }
    return state.cursorStart == state.cursorEnd                ? CursorShape::bar
           : state.cursorEnd - state.cursorStart >= blockLines ? CursorShape::block
                                                               : CursorShape::underline;
}

bool Screen::takeChanged() {
    const bool was = state.changed;
    state.changed = false;
    return was;
}

}  // namespace machine
