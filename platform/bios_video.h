// BIOS text screen (INT 10h), page 0, 25 rows by 80 columns. Blanking uses
// blanks in the attribute given (the Parts use 0x07).
#pragma once

#include <cstdint>

namespace platform {

constexpr int screenRows = 25;
constexpr int screenColumns = 80;

struct CursorPosition {
    int row;
    int column;
};

int getVideoMode();                               // 0Fh
void setVideoMode(int mode);                      // 00h; the mode switch clears the screen
CursorPosition getCursor();                       // 03h
void setCursor(int row, int column);              // 02h
void setCursorShape(int startLine, int endLine);  // 01h

// Blank the window from (top, left) to (bottom, right) inclusive; the cursor
// is kept (06h with zero lines).
void blankWindow(int top, int left, int bottom, int right, std::uint8_t attribute);
// Scroll the window up or down by one row, blanking the row that comes in
// (06h, 07h with one line); the cursor is kept.
void scrollWindowUp(int top, int left, int bottom, int right, std::uint8_t attribute);
void scrollWindowDown(int top, int left, int bottom, int right, std::uint8_t attribute);

// The character in the cell at the cursor (08h); a cell holding 0 reads as a
// blank.
char readCharacterAtCursor();

// Write text at the cursor in an attribute (09h per character), advancing the
// cursor, wrapping after column 79 and scrolling below row 24; a line feed in
// the text moves to column 0 of the next row (0Eh teletype).
void writeStringInAttribute(const char* text, std::uint8_t attribute);

}  // namespace platform
