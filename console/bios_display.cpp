// The handheld's display stream on the BIOS text screen. Text goes out through
// DOS console output; ESC and one byte is a command from the table below. The
// screen holds the only copy of the display, so character insert and delete
// read the rest of the row back from its cells.
#include "console/bios_display.h"

#include "platform/bios_video.h"
#include "platform/dos_console.h"

namespace console {

namespace {

constexpr std::uint8_t escapeByte = 0x1B;
constexpr std::uint8_t blankAttribute = 0x07;
constexpr int lastRow = platform::screenRows - 1;
constexpr int lastColumn = platform::screenColumns - 1;
constexpr std::uint8_t tabByte = 0x09;
constexpr int tabWidth = 8;

// Bytes the console acts on instead of showing them: written as they are even
// in insert mode, since shifting the row for them would garble it.
bool movesCursorOnly(std::uint8_t byte) {
    return byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a';
}

void writeByte(std::uint8_t byte) {
    platform::writeChar(static_cast<char>(byte));
}

// Cursor shapes as (start, end) scan lines.
void setHiddenCursor() {
    platform::setCursorShape(15, 0);
}

void setInsertCursor() {
    platform::setCursorShape(biosDisplay.cursorEndLine, biosDisplay.cursorEndLine);
}

void setReplaceCursor() {
    platform::setCursorShape(0, biosDisplay.cursorEndLine);
}

void restoreCursorShape() {
    if (!biosDisplay.cursorOn) {
        return;
    }
    if (biosDisplay.insertCursor) {
        setInsertCursor();
    } else {
        setReplaceCursor();
    }
}

// Reads `count` cells of row `row` from `column` on into `line`.
void readRow(int row, int column, int count, std::uint8_t* line) {
    for (int i = 0; i < count; ++i) {
        platform::setCursor(row, column + i);
        line[i] = static_cast<std::uint8_t>(platform::readCharacterAtCursor());
    }
}

void writeBytes(const std::uint8_t* line, int count) {
    for (int i = 0; i < count; ++i) {
        writeByte(line[i]);
    }
}

void insertCharacter(std::uint8_t byte) {
    const platform::CursorPosition at = platform::getCursor();
    if (at.column == lastColumn) {
        writeByte(byte);
        return;
    }
    std::uint8_t line[platform::screenColumns];
    setHiddenCursor();
    const int count = lastColumn - at.column;  // columns c to 78
    readRow(at.row, at.column, count, line);
    platform::setCursor(at.row, at.column);
    writeByte(byte);
    writeBytes(line, count - 1);
    int row = at.row;
    const std::uint8_t pushed = line[count - 1];
    if (pushed != ' ') {
        // Column 78's character goes into column 79; the cursor runs off the
        // row and, on the bottom row, scrolls the screen.
        writeByte(pushed);
        if (row == lastRow) {
            row = lastRow - 1;
        }
    }
    platform::setCursor(row, at.column + 1);
    restoreCursorShape();
}

// The console writes a tab as blanks up to the next tab stop; in insert mode
// those blanks are inserted, so the rest of the row moves right instead of
// being overwritten.
void insertTab() {
    do {
        insertCharacter(' ');
    } while (platform::getCursor().column % tabWidth != 0);
}

void deleteCharacter() {
    const platform::CursorPosition at = platform::getCursor();
    std::uint8_t line[platform::screenColumns];
    setHiddenCursor();
    const int count = lastColumn - at.column;  // columns c + 1 to 79
    readRow(at.row, at.column + 1, count, line);
    platform::setCursor(at.row, at.column);
    writeBytes(line, count);
    const platform::CursorPosition end = platform::getCursor();
    platform::blankWindow(end.row, end.column, end.row, lastColumn, blankAttribute);
    platform::setCursor(at.row, at.column);
    restoreCursorShape();
}

// The commands, one small handler each.

void hideCursor() {
    setHiddenCursor();
    biosDisplay.cursorOn = false;
}

void showCursor() {
    biosDisplay.cursorOn = true;
    restoreCursorShape();
}

void cursorUp() {
    const platform::CursorPosition at = platform::getCursor();
    platform::setCursor(at.row == 0 ? lastRow : at.row - 1, at.column);
}

void cursorDown() {
    const platform::CursorPosition at = platform::getCursor();
    platform::setCursor(at.row == lastRow ? 0 : at.row + 1, at.column);
}

void cursorRight() {
    const platform::CursorPosition at = platform::getCursor();
    if (at.column < lastColumn) {
        platform::setCursor(at.row, at.column + 1);
    } else {
        platform::setCursor(at.row == lastRow ? 0 : at.row + 1, 0);
    }
}

void cursorLeft() {
    const platform::CursorPosition at = platform::getCursor();
    if (at.column > 0) {
        platform::setCursor(at.row, at.column - 1);
    } else {
        platform::setCursor(at.row == 0 ? lastRow : at.row - 1, lastColumn);
    }
}

void cursorHome() {
    platform::setCursor(0, 0);
}

void clearAll() {
    platform::blankWindow(0, 0, lastRow, lastColumn, blankAttribute);
    cursorHome();
}

void clearToEndOfLine() {
    const platform::CursorPosition at = platform::getCursor();
    platform::blankWindow(at.row, at.column, at.row, lastColumn, blankAttribute);
}

void clearToEndOfScreen() {
    clearToEndOfLine();
    const platform::CursorPosition at = platform::getCursor();
    if (at.row < lastRow) {
        platform::blankWindow(at.row + 1, 0, lastRow, lastColumn, blankAttribute);
    }
}

void insertLine() {
    const platform::CursorPosition at = platform::getCursor();
    platform::scrollWindowDown(at.row, 0, lastRow, lastColumn, blankAttribute);
    platform::setCursor(at.row, 0);
}

void deleteLine() {
    const platform::CursorPosition at = platform::getCursor();
    platform::scrollWindowUp(at.row, 0, lastRow, lastColumn, blankAttribute);
    platform::setCursor(at.row, 0);
}

void insertCursorOn() {
    if (biosDisplay.cursorOn) {
        setInsertCursor();
    }
    biosDisplay.insertCursor = true;
}

void insertModeOn() {
    biosDisplay.insertMode = true;
    insertCursorOn();
}

void replaceMode() {
    if (biosDisplay.cursorOn) {
        setReplaceCursor();
    }
    biosDisplay.insertCursor = false;
    biosDisplay.insertMode = false;
}

struct Command {
    std::uint8_t byte;
    void (*action)();
};

// Every command the display takes; any other byte after ESC is dropped.
constexpr Command commands[] = {
    {'<', hideCursor},       {'>', showCursor},      {'A', cursorUp},
    {'B', cursorDown},       {'C', cursorRight},     {'D', cursorLeft},
    {'E', clearAll},         {'H', cursorHome},      {'J', clearToEndOfScreen},
    {'K', clearToEndOfLine}, {'L', insertLine},      {'M', deleteLine},
    {'N', insertModeOn},     {'O', deleteCharacter}, {'P', deleteCharacter},
    {'Q', insertCursorOn},   {'R', replaceMode},     {'h', cursorHome},
};

void runCommand(std::uint8_t byte) {
    for (const Command& command : commands) {
        if (command.byte == byte) {
            command.action();
            return;
        }
    }
}

}  // namespace

void showBiosByte(std::uint8_t byte) {
    if (biosDisplay.escapePending) {
        biosDisplay.escapePending = false;
        runCommand(byte);
    } else if (byte == escapeByte) {
        biosDisplay.escapePending = true;
    } else if (!biosDisplay.insertMode || movesCursorOnly(byte)) {
        writeByte(byte);
    } else if (byte == tabByte) {
        insertTab();
    } else {
        insertCharacter(byte);
    }
}

void checkVideoMode() {
    constexpr int colourTextMode = 2;
    constexpr int monochromeTextMode = 7;
    const int mode = platform::getVideoMode();
    biosDisplay.cursorEndLine = 7;
    if (mode == 2 || mode == 3) {
        return;
    }
    if (mode < monochromeTextMode) {
        platform::setVideoMode(colourTextMode);
        return;
    }
    biosDisplay.cursorEndLine = 13;
}

void setNormalCursor() {
    platform::setCursorShape(biosDisplay.cursorEndLine - 1, biosDisplay.cursorEndLine);
}

}  // namespace console
