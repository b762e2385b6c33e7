/*
 * Feeds bytes one at a time to the BIOS display and checks what they do to the screen: cursor
 * moves, clearing, line and character insert and delete, cursor shapes and the video mode. Most
 * tests walk a table of cases, each starting from a screen of pattern rows with the cursor at a
 * chosen cell. The escape, insert and cursor state lives in console::biosDisplay and outlasts a
 * case, so tests that depend on a fresh state assign a new one first.
 */
#include "console/bios_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios_video.h"
#include "tests/console/bios_screen_fixture.h"

namespace {

using biosscreentest::BiosScreen;
using testsupport::fillScreen;
using testsupport::patternRow;

// Blanked cells get blankAttribute, so a blank from a clear command differs from a cell that only
// had its character changed.
constexpr std::uint8_t fillAttribute = 0x1E;
constexpr std::uint8_t blankAttribute = 0x07;
const std::string blankRow(80, ' ');

// The braces make a string of these two characters. Parentheses would take the first as a repeat
// count.
std::string esc(char command) {
    return std::string{'\x1b', command};
}

class BiosDisplay : public BiosScreen {
  protected:
    // Each byte goes through the display on its own, so an escape sequence is put together from
    // the state kept between calls. The cast keeps codes above 127 positive where char is signed.
    void show(const std::string& bytes) {
        for (char c : bytes) {
            console::showBiosByte(static_cast<std::uint8_t>(c));
        }
    }

    // The pattern on every row, the cursor at (atRow, atColumn).
    void fillAndPlace(int atRow, int atColumn) {
        fillScreen(screen(), fillAttribute);
        screen().setCursor(atRow, atColumn);
    }

    // A shift of 1 means that the contents moved up a row: row 0 must show pattern row 1. With 0
    // the rows must be untouched.
    void expectRowsArePattern(int from, int to, int shift) {
        for (int r = from; r <= to; ++r) {
            EXPECT_EQ(row(r), patternRow(r + shift)) << "row " << r;
        }
    }
};

// The start fields place the cursor; row and column are where the bytes must leave it.
struct MoveCase {
    const char* name;
    std::string bytes;
    int startRow, startColumn;
    int row, column;
};

// The screen is one ring of cells for left and right, so right from (3, 79) leads to (4, 0), while
// up and down wrap within their column. Leaving the screen at an edge must not scroll it, hence
// the check of all 25 rows.
TEST_F(BiosDisplay, CursorCommandsMoveAndWrapAtTheEdges) {
    const MoveCase cases[] = {
        {.name = "up", .bytes = esc('A'), .startRow = 10, .startColumn = 5, .row = 9, .column = 5},
        {.name = "up from row 0 to row 24",
         .bytes = esc('A'),
         .startRow = 0,
         .startColumn = 5,
         .row = 24,
         .column = 5},
        {.name = "down", .bytes = esc('B'), .startRow = 3, .startColumn = 3, .row = 4, .column = 3},
        {.name = "down from row 24 to row 0",
         .bytes = esc('B'),
         .startRow = 24,
         .startColumn = 5,
         .row = 0,
         .column = 5},
        {.name = "right",
         .bytes = esc('C'),
         .startRow = 3,
         .startColumn = 3,
         .row = 3,
         .column = 4},
        {.name = "right from column 79 to the next row",
         .bytes = esc('C'),
         .startRow = 3,
         .startColumn = 79,
         .row = 4,
         .column = 0},
        {.name = "right from the last cell home",
         .bytes = esc('C'),
         .startRow = 24,
         .startColumn = 79,
         .row = 0,
         .column = 0},
        {.name = "left", .bytes = esc('D'), .startRow = 3, .startColumn = 3, .row = 3, .column = 2},
        {.name = "left from column 0 to the row above",
         .bytes = esc('D'),
         .startRow = 4,
         .startColumn = 0,
         .row = 3,
         .column = 79},
        {.name = "left from home to the last cell",
         .bytes = esc('D'),
         .startRow = 0,
         .startColumn = 0,
         .row = 24,
         .column = 79},
        {.name = "home",
         .bytes = esc('H'),
         .startRow = 12,
         .startColumn = 40,
         .row = 0,
         .column = 0},
        {.name = "home, lower case",
         .bytes = esc('h'),
         .startRow = 12,
         .startColumn = 40,
         .row = 0,
         .column = 0},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        fillAndPlace(c.startRow, c.startColumn);
        show(c.bytes);
        expectCursor(c.row, c.column);
        expectRowsArePattern(0, 24, 0);
    }
}

// The 18 command characters are skipped, and the other 238 byte values are tried, among them zero
// and ESC itself.
TEST_F(BiosDisplay, EscapeWithAByteOutsideTheTableDropsBoth) {
    const std::string commands = "<>ABCDEHJKLMNOPQRh";
    for (int byte = 0; byte < 256; ++byte) {
        if (commands.find(static_cast<char>(byte)) != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(byte);
        fillAndPlace(7, 9);
        // The 'x' shown at the end of the round before went to the console output, which must be
        // empty for the check below.
        output->clear();
        console::showBiosByte(0x1B);
        console::showBiosByte(static_cast<std::uint8_t>(byte));
        expectCursor(7, 9);
        expectRowsArePattern(0, 24, 0);
        expectShape(6, 7);
        EXPECT_EQ(output->text(), "");
        EXPECT_FALSE(console::biosDisplay.insertMode);
        EXPECT_FALSE(console::biosDisplay.insertCursor);
        EXPECT_FALSE(console::biosDisplay.cursorOn);
        // The byte after them is shown as text again.
        show("x");
        // Had the escape still been pending, the 'x' would have been dropped as another unknown
        // command.
        EXPECT_EQ(row(7)[9], 'x');
        expectCursor(7, 10);
    }
}

// The second ESC completes the first sequence and does not open a new one. The 'A' is therefore
// text at (2, 4) and not a move up.
TEST_F(BiosDisplay, EscapeEscapeThenACommandLetterShowsTheLetter) {
    fillAndPlace(2, 4);
    show(esc('\x1b') + 'A');
    EXPECT_EQ(row(2)[4], 'A');
    expectCursor(2, 5);
    EXPECT_FALSE(console::biosDisplay.escapePending);
}

// "ab" fills columns 78 and 79 of row 3 and the cursor wraps to row 4. The line feed goes out as
// "\r\n" and leads to (5, 0), where "cd" is written; after the carriage return 'E' replaces the
// 'c', which gives "Ed".
TEST_F(BiosDisplay, TextGoesOutThroughTheDosConsole) {
    fillAndPlace(3, 78);
    show("ab\ncd\rE");
    EXPECT_EQ(output->text(), "ab\r\ncd\rE");
    EXPECT_EQ(row(3).substr(78), "ab");
    EXPECT_EQ(row(5).substr(0, 2), "Ed");
    expectCursor(5, 1);
    // Writing a character keeps the cell's attribute.
    EXPECT_EQ(screen().cell(3, 78).attribute, fillAttribute);
}

// Start fields place the cursor, and row and column tell where it must end.
struct ClearCase {
    const char* name;
    std::string bytes;
    int startRow, startColumn;
    // Blanked: from (fromRow, fromColumn) on, through the end of row toRow.
    int fromRow, fromColumn, toRow;
    int row, column;
};

// Clearing the whole screen also homes the cursor; the clears to the end of the screen or row
// leave it where it was.
TEST_F(BiosDisplay, ClearCommandsBlankInTheNormalAttribute) {
    const ClearCase cases[] = {
        {.name = "whole screen",
         .bytes = esc('E'),
         .startRow = 10,
         .startColumn = 30,
         .fromRow = 0,
         .fromColumn = 0,
         .toRow = 24,
         .row = 0,
         .column = 0},
        {.name = "to the end of the screen",
         .bytes = esc('J'),
         .startRow = 10,
         .startColumn = 30,
         .fromRow = 10,
         .fromColumn = 30,
         .toRow = 24,
         .row = 10,
         .column = 30},
        {.name = "to the end of the screen on the bottom row",
         .bytes = esc('J'),
         .startRow = 24,
         .startColumn = 79,
         .fromRow = 24,
         .fromColumn = 79,
         .toRow = 24,
         .row = 24,
         .column = 79},
        {.name = "to the end of the row",
         .bytes = esc('K'),
         .startRow = 10,
         .startColumn = 30,
         .fromRow = 10,
         .fromColumn = 30,
         .toRow = 10,
         .row = 10,
         .column = 30},
        {.name = "a whole row",
         .bytes = esc('K'),
         .startRow = 0,
         .startColumn = 0,
         .fromRow = 0,
         .fromColumn = 0,
         .toRow = 0,
         .row = 0,
         .column = 0},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        fillAndPlace(c.startRow, c.startColumn);
        show(c.bytes);
        expectCursor(c.row, c.column);
        for (int r = 0; r < 25; ++r) {
            std::string expected = patternRow(r);
            const bool blanked = r >= c.fromRow && r <= c.toRow;
            // Only the first blanked row starts in mid-row. For J at (10, 30) row 10 is blank from
            // column 30 on, and rows 11 to 24 from column 0.
            const int first = r == c.fromRow ? c.fromColumn : 0;
            for (int column = first; blanked && column < 80; ++column) {
                expected[static_cast<std::size_t>(column)] = ' ';
            }
            EXPECT_EQ(row(r), expected) << "row " << r;
            // Column 79 is part of the blanked range in each blanked row, so this one cell tells
            // whether the attribute was reset.
            EXPECT_EQ(screen().cell(r, 79).attribute, blanked ? blankAttribute : fillAttribute)
                << "row " << r;
        }
    }
}

struct LineCase {
    const char* name;
    std::string bytes;
    int startRow;
    // Each row afterwards: the pattern of that row shifted by `shift` from
    // row `from` on, the blank row, rows before `from` unchanged.
    int from, shift, blank;
};

// An insert at row 10 blanks it, moves pattern row 10 to row 11 and so on down, and loses row 24.
// A delete there brings pattern row 11 up to row 10 and blanks row 24. For the insert on the
// bottom row, from is 25, so no row counts as moved.
TEST_F(BiosDisplay, LineInsertAndDeleteMoveTheRowsBelow) {
    const LineCase cases[] = {
        {.name = "insert", .bytes = esc('L'), .startRow = 10, .from = 11, .shift = -1, .blank = 10},
        {.name = "insert on the bottom row",
         .bytes = esc('L'),
         .startRow = 24,
         .from = 25,
         .shift = 0,
         .blank = 24},
        {.name = "delete", .bytes = esc('M'), .startRow = 10, .from = 10, .shift = 1, .blank = 24},
        {.name = "delete on the top row",
         .bytes = esc('M'),
         .startRow = 0,
         .from = 0,
         .shift = 1,
         .blank = 24},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        fillAndPlace(c.startRow, 30);
        show(c.bytes);
        // The cursor stays on its row but goes from column 30 to column 0.
        expectCursor(c.startRow, 0);
        for (int r = 0; r < 25; ++r) {
            // The blank row is singled out first; for a delete the shift would otherwise ask for
            // pattern row 25, below the screen.
            if (r == c.blank) {
                EXPECT_EQ(row(r), blankRow);
                EXPECT_EQ(screen().cell(r, 0).attribute, blankAttribute);
            } else {
                EXPECT_EQ(row(r), patternRow(r >= c.from ? r + c.shift : r)) << "row " << r;
            }
        }
    }
}

// With a blank in column 78 nothing is pushed into column 79, which keeps its character. The
// expected row is 40 characters, the 'x', the 38 from columns 40 to 77 moved right by one, and the
// old column 79: 80 in all.
TEST_F(BiosDisplay, InsertShiftsTheRestOfTheRowRight) {
    const std::string p = patternRow(5);
    fillAndPlace(5, 78);
    show(" ");  // column 78 holds a blank
    // Insert mode goes on only after the blank is written, so that write replaces a cell and
    // shifts nothing.
    show(esc('N'));
    screen().setCursor(5, 40);
    show("x");
    EXPECT_EQ(row(5), p.substr(0, 40) + "x" + p.substr(40, 38) + p[79]);
    expectCursor(5, 41);
    expectRowsArePattern(0, 4, 0);
    expectRowsArePattern(6, 24, 0);
    // The cursor was never switched on: the insert leaves it hidden.
    expectShape(15, 0);
}

// Writing the last cell of the screen scrolls everything up a row. The edited line, 10 + 1 + 69
// characters, ends up on row 23, and the cursor moves with it to (23, 11).
TEST_F(BiosDisplay, InsertOnTheBottomRowScrollsWhenColumn78IsNotBlank) {
    const std::string p = patternRow(24);
    fillAndPlace(24, 10);
    show(esc('N') + "x");
    // Column 78 went into column 79 and the cursor ran off the screen.
    expectRowsArePattern(0, 22, 1);
    EXPECT_EQ(row(23), p.substr(0, 10) + "x" + p.substr(10, 69));
    EXPECT_EQ(row(24), blankRow);
    expectCursor(23, 11);
}

// At column 78 the old character moves to column 79. At column 79 there is no place left to shift
// to, so the 'x' replaces the character and the cursor wraps to the next row. From column 0, 79
// characters move and the last one is lost.
TEST_F(BiosDisplay, InsertNearTheRowEnd) {
    struct Case {
        const char* name;
        int column;
        std::string row;  // row 5 afterwards
        int cursorRow, cursorColumn;
    };
    const std::string p = patternRow(5);
    const Case cases[] = {
        {"column 78 pushes into column 79", 78, p.substr(0, 78) + "x" + p[78], 5, 79},
        {"column 79 overwrites", 79, p.substr(0, 79) + "x", 6, 0},
        {"column 0", 0, std::string("x").append(p, 0, 79), 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillAndPlace(5, c.column);
        show(esc('N') + "x");
        EXPECT_EQ(row(5), c.row);
        expectCursor(c.cursorRow, c.cursorColumn);
        expectRowsArePattern(6, 24, 0);
    }
}

// The zero is put at column 50, and the insert at column 40 moves it to column 51, where it must
// arrive as a blank. Column 50 takes over what stood in column 49.
TEST_F(BiosDisplay, InsertReadsACellHoldingZeroAsABlank) {
    fillAndPlace(5, 50);
    show(std::string(1, '\0'));
    screen().setCursor(5, 40);
    show(esc('N') + "x");
    EXPECT_EQ(screen().cell(5, 51).character, ' ');
    EXPECT_EQ(screen().cell(5, 50).character, static_cast<std::uint8_t>(patternRow(5)[49]));
}

// These bytes move the cursor or sound the bell, so they must not open a gap at column 40. The
// line feed leads to column 0 of row 6, just as it does outside insert mode.
TEST_F(BiosDisplay, ControlBytesInInsertModeShiftNothing) {
    struct Case {
        const char* name;
        std::string bytes;
        int row, column;
        int blanked;  // cells of row 5 blanked from column 40 on
    };
    const Case cases[] = {
        {"line feed starts a new row", "\n", 6, 0, 0},
        {"carriage return", "\r", 5, 0, 0},
        {"backspace", "\b", 5, 39, 0},
        {"bell", "\a", 5, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillAndPlace(5, 40);
        show(esc('N') + c.bytes);
        expectCursor(c.row, c.column);
        expectRowsArePattern(0, 4, 0);
        expectRowsArePattern(6, 24, 0);
        std::string expected = patternRow(5);
        expected.replace(40, static_cast<std::size_t>(c.blanked), blankRow, 0,
                         static_cast<std::size_t>(c.blanked));
        EXPECT_EQ(row(5), expected);
    }
}

// Tab stops are eight columns apart: a tab at 45 inserts three blanks to reach 48, while one at 8
// stands on a stop and goes on to 16.
TEST_F(BiosDisplay, TabInInsertModeInsertsBlanksUpToTheNextTabStop) {
    struct Case {
        const char* name;
        int column;
        std::string row;  // row 5 afterwards
        int cursorRow, cursorColumn;
    };
    const std::string p = patternRow(5);
    // Each inserted blank pushes column 78 into column 79, so column 79 ends
    // with the character that stood last in column 78.
    const Case cases[] = {
        {"a whole tab", 40, p.substr(0, 40) + std::string(8, ' ') + p.substr(40, 31) + p[71], 5,
         48},
        {"part of a tab", 45, p.substr(0, 45) + std::string(3, ' ') + p.substr(45, 31) + p[76], 5,
         48},
        {"on a tab stop a whole tab", 8,
         p.substr(0, 8) + std::string(8, ' ') + p.substr(8, 63) + p[71], 5, 16},
        {"column 79 is blanked and the cursor wraps", 79, p.substr(0, 79) + " ", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillAndPlace(5, c.column);
        show(esc('N') + "\t");
        EXPECT_EQ(row(5), c.row);
        expectCursor(c.cursorRow, c.cursorColumn);
        expectRowsArePattern(0, 4, 0);
        expectRowsArePattern(6, 24, 0);
    }
}

// O and P act alike: columns 11 to 79 move left by one and column 79 is blanked. On the bottom row
// that must not scroll, although the last cell of the screen is written.
TEST_F(BiosDisplay, DeleteShiftsTheRestOfTheRowLeft) {
    struct Case {
        const char* name;
        std::string bytes;
        int atRow, atColumn;
        std::string row;
    };
    const std::string p5 = patternRow(5);
    const std::string p24 = patternRow(24);
    const Case cases[] = {
        {"O at column 10", esc('O'), 5, 10, p5.substr(0, 10) + p5.substr(11) + " "},
        {"P at column 10", esc('P'), 5, 10, p5.substr(0, 10) + p5.substr(11) + " "},
        {"column 79 blanks column 79 only", esc('P'), 5, 79, p5.substr(0, 79) + " "},
        {"column 0 on the bottom row does not scroll", esc('P'), 24, 0, p24.substr(1) + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillAndPlace(c.atRow, c.atColumn);
        show(c.bytes);
        EXPECT_EQ(row(c.atRow), c.row);
        // Only the freed cell gets the normal attribute; the cell next to it keeps the one from
        // the fill.
        EXPECT_EQ(screen().cell(c.atRow, 79).attribute, blankAttribute);
        EXPECT_EQ(screen().cell(c.atRow, 78).attribute, fillAttribute);
        expectCursor(c.atRow, c.atColumn);
        for (int r = 0; r < 25; ++r) {
            if (r != c.atRow) {
                EXPECT_EQ(row(r), patternRow(r)) << "row " << r;
            }
        }
        // The cursor was not switched on in this test, so the delete leaves it hidden.
        expectShape(15, 0);
    }
}

// The commands string holds bare letters; the test puts an ESC before each.
struct ShapeCase {
    const char* name;
    int mode;
    std::string commands;  // each sent after ESC
    int startLine, endLine;
};

// The replace cursor covers the whole cell, 0 to 7 or 0 to 13, and the insert cursor just the last
// line, 7 or 13. Q, N and R choose between them whether the cursor is on or off, but only a cursor
// that is on changes shape. While it is off the shape from the mode change stays, 6 to 7 or 11 to
// 12.
TEST_F(BiosDisplay, CursorShapesFollowTheCommandsAndTheVideoMode) {
    const ShapeCase cases[] = {
        {.name = "on before any insert command: replace",
         .mode = 3,
         .commands = ">",
         .startLine = 0,
         .endLine = 7},
        {.name = "insert cursor, then on",
         .mode = 3,
         .commands = "Q>",
         .startLine = 7,
         .endLine = 7},
        {.name = "on, then insert cursor",
         .mode = 3,
         .commands = ">Q",
         .startLine = 7,
         .endLine = 7},
        {.name = "on, then insert mode", .mode = 3, .commands = ">N", .startLine = 7, .endLine = 7},
        {.name = "replace after insert",
         .mode = 3,
         .commands = "N>R",
         .startLine = 0,
         .endLine = 7},
        {.name = "off", .mode = 3, .commands = ">Q<", .startLine = 15, .endLine = 0},
        {.name = "on again after off", .mode = 3, .commands = "Q<>", .startLine = 7, .endLine = 7},
        {.name = "insert cursor while off sets nothing",
         .mode = 3,
         .commands = "Q",
         .startLine = 6,
         .endLine = 7},
        {.name = "monochrome replace", .mode = 7, .commands = ">", .startLine = 0, .endLine = 13},
        {.name = "monochrome insert is line 13",
         .mode = 7,
         .commands = "Q>",
         .startLine = 13,
         .endLine = 13},
        {.name = "monochrome while off",
         .mode = 7,
         .commands = "N",
         .startLine = 11,
         .endLine = 12},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The order counts: the new state drops the earlier flags, the mode is set, and
        // checkVideoMode then derives the end line from that mode.
        console::biosDisplay = console::BiosDisplayState{};
        platform::setVideoMode(c.mode);
        console::checkVideoMode();
        for (char command : c.commands) {
            show(esc(command));
        }
        expectShape(c.startLine, c.endLine);
    }
}

// N turns on insert mode and the insert cursor together, Q the insert cursor alone, and R after N
// clears both. The on and off commands touch only cursorOn: "QN<" leaves the other two set.
TEST_F(BiosDisplay, InsertModeCommandsSetTheFlags) {
    struct Case {
        std::string commands;
        bool insertMode, insertCursor, cursorOn;
    };
    const Case cases[] = {
        {"N", true, true, false}, {"Q", false, true, false},   {"NR", false, false, false},
        {"N>", true, true, true}, {"><", false, false, false}, {"QN<", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        console::biosDisplay = console::BiosDisplayState{};
        for (char command : c.commands) {
            show(esc(command));
        }
        EXPECT_EQ(console::biosDisplay.insertMode, c.insertMode);
        EXPECT_EQ(console::biosDisplay.insertCursor, c.insertCursor);
        EXPECT_EQ(console::biosDisplay.cursorOn, c.cursorOn);
    }
}

TEST_F(BiosDisplay, InsertAndDeleteRestoreTheShapeOnlyOnceTheCursorIsOn) {
    struct Case {
        std::string commands;  // each sent after ESC
        std::string bytes;
        int startLine, endLine;
    };
    const Case cases[] = {
        {">N", "x", 7, 7}, {">N", esc('P'), 7, 7}, {">", esc('P'), 0, 7},
        {"N", "x", 15, 0}, {"", esc('O'), 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands + c.bytes);
        console::biosDisplay = console::BiosDisplayState{};
        fillAndPlace(5, 5);
        for (char command : c.commands) {
            show(esc(command));
        }
        show(c.bytes);
        expectShape(c.startLine, c.endLine);
    }
}

// Modes 2, 3, 7 and 0x13 are kept and the screen with them, while 0, 1 and 6 are changed to mode
// 2, which clears it. The end line is 7 in modes 2 and 3, and 13 in the other two that are kept.
TEST_F(BiosDisplay, CheckVideoModeBringsTheScreenIntoTextMode) {
    struct Case {
        int mode;
        int modeAfter;
        std::uint16_t endLine;
        bool cleared;
    };
    const Case cases[] = {
        {2, 2, 7, false}, {3, 3, 7, false},  {1, 2, 7, true},         {0, 2, 7, true},
        {6, 2, 7, true},  {7, 7, 13, false}, {0x13, 0x13, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        platform::setVideoMode(c.mode);
        // Filled after the mode is set, so a cleared row 10 can only come from checkVideoMode.
        fillAndPlace(3, 3);
        // Zero is not an expected result, so a value left from the case before cannot pass for a
        // new one.
        console::biosDisplay.cursorEndLine = 0;
        console::checkVideoMode();
        EXPECT_EQ(screen().videoMode(), c.modeAfter);
        EXPECT_EQ(console::biosDisplay.cursorEndLine, c.endLine);
        EXPECT_EQ(row(10), c.cleared ? blankRow : patternRow(10));
    }
}

TEST_F(BiosDisplay, NormalCursorIsTheLastTwoScanLines) {
    for (std::uint16_t endLine : {std::uint16_t{7}, std::uint16_t{13}}) {
        console::biosDisplay.cursorEndLine = endLine;
        console::setNormalCursor();
        expectShape(endLine - 1, endLine);
    }
}

}  // namespace
