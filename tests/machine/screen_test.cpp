/*
 * Drives a Screen through its output, window, cursor and mode services and compares characters,
 * attributes and cursor with what is expected. Many tests first fill the screen with a known
 * pattern and attribute, so that a cell changed by mistake shows up as clearly as one left
 * unchanged. Expected rows are built from the same pattern, with the test's own changes laid over
 * it. Two ways of writing are told apart: teletype() keeps the attribute already in a cell, while
 * writeStringInAttribute() sets it. Rows and columns count from 0.
 */
#include "machine/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/screen_text.h"

namespace {

using machine::Screen;
using testsupport::fillScreen;
using testsupport::patternRow;
using testsupport::rowText;

// Differs from the 0x70 that the window tests write, so an old cell can be told from a blanked
// one.
constexpr std::uint8_t fillAttribute = 0x1E;

// Goes by the string's length, so a zero byte inside the text reaches the screen too.
void feed(Screen& screen, const std::string& bytes) {
    for (char c : bytes) {
        screen.teletype(static_cast<std::uint8_t>(c));
    }
}

std::string blanks(int count) {
    return std::string(static_cast<std::size_t>(count), ' ');
}

// One row after some teletype output: what it reads from `column` on.
struct Expected {
    int row;
    int column;
    std::string text;
};

// The cells list just what differs from the pattern, at its place after any scroll: a 'Z' typed on
// row 24 that scrolls the screen is listed on row 23.
struct TeletypeCase {
    const char* name;
    int startRow;
    int startColumn;
    std::string bytes;
    int row;
    int column;
    std::vector<Expected> cells;
};

// Runs a case on the pattern screen. Every cell must hold the pattern (moved
// up one row, with a blank bottom row, when the output scrolled) but for the
// case's cells, and keep its attribute.
void expectTeletype(const TeletypeCase& c, bool scrolls) {
    SCOPED_TRACE(c.name);
    Screen screen;
    fillScreen(screen, fillAttribute);
    screen.setCursor(c.startRow, c.startColumn);
    feed(screen, c.bytes);
    EXPECT_EQ(screen.cursorRow(), c.row);
    EXPECT_EQ(screen.cursorColumn(), c.column);
    for (int row = 0; row < Screen::rows; ++row) {
        // True for the bottom row when a scroll has brought it in; it has no pattern of its own to
        // compare with.
        const bool cameIn = scrolls && row == Screen::rows - 1;
        std::string expected =
            cameIn ? blanks(Screen::columns) : patternRow(scrolls ? row + 1 : row);
        for (const Expected& e : c.cells) {
            if (e.row == row) {
                // Replaces as many characters as it removes, so the row keeps its full width.
                expected.replace(static_cast<std::size_t>(e.column), e.text.size(), e.text);
            }
        }
        EXPECT_EQ(rowText(screen, row), expected) << "row " << row;
        for (int column = 0; column < Screen::columns; ++column) {
            // The row that came in has the normal attribute, also under characters written to it
            // afterwards, because teletype output doesn't set attributes.
            EXPECT_EQ(screen.cell(row, column).attribute,
                      cameIn ? Screen::normalAttribute : fillAttribute);
        }
    }
}

TEST(ScreenTeletype, WritesAndMovesAsTheDosConsoleDoes) {
    // Tabs write blanks and don't merely move the cursor. From column 1, "ab" leads to column 3,
    // the tab blanks 3 to 7 and 'c' lands in 8, leaving the cursor at 9. From column 77 the tab
    // blanks 77 to 79, and the next stop, 80, is column 0 of the row below.
    const TeletypeCase cases[] = {
        {.name = "characters advance",
         .startRow = 2,
         .startColumn = 5,
         .bytes = "AB",
         .row = 2,
         .column = 7,
         .cells = {{2, 5, "AB"}}},
        {.name = "wrap after column 79",
         .startRow = 3,
         .startColumn = 78,
         .bytes = "xyz",
         .row = 4,
         .column = 1,
         .cells = {{3, 78, "xy"}, {4, 0, "z"}}},
        {.name = "carriage return",
         .startRow = 5,
         .startColumn = 10,
         .bytes = "\r",
         .row = 5,
         .column = 0,
         .cells = {}},
        {.name = "line feed keeps the column",
         .startRow = 5,
         .startColumn = 10,
         .bytes = "\n",
         .row = 6,
         .column = 10,
         .cells = {}},
        {.name = "backspace moves without erasing",
         .startRow = 5,
         .startColumn = 10,
         .bytes = "ab\b",
         .row = 5,
         .column = 11,
         .cells = {{5, 10, "ab"}}},
        {.name = "backspace stops at column 0",
         .startRow = 5,
         .startColumn = 0,
         .bytes = "\b",
         .row = 5,
         .column = 0,
         .cells = {}},
        {.name = "bell shows nothing",
         .startRow = 5,
         .startColumn = 10,
         .bytes = "\a",
         .row = 5,
         .column = 10,
         .cells = {}},
        {.name = "tab to the next multiple of 8",
         .startRow = 5,
         .startColumn = 1,
         .bytes = "ab\tc",
         .row = 5,
         .column = 9,
         .cells = {{5, 1, "ab     c"}}},
        {.name = "tab on a tab stop goes a whole stop",
         .startRow = 5,
         .startColumn = 8,
         .bytes = "\t",
         .row = 5,
         .column = 16,
         .cells = {{5, 8, blanks(8)}}},
        {.name = "tab at the row end wraps",
         .startRow = 5,
         .startColumn = 77,
         .bytes = "\t",
         .row = 6,
         .column = 0,
         .cells = {{5, 77, "   "}}},
        {.name = "other control bytes are characters",
         .startRow = 7,
         .startColumn = 0,
         .bytes = "\x01\x1b",
         .row = 7,
         .column = 2,
         .cells = {{7, 0, "\x01\x1b"}}},
        {.name = "high bytes are characters",
         .startRow = 7,
         .startColumn = 0,
         .bytes = "\xb0\xdb",
         .row = 7,
         .column = 2,
         .cells = {{7, 0, "\xb0\xdb"}}},
    };
    for (const TeletypeCase& c : cases) {
        expectTeletype(c, false);
    }
}

TEST(ScreenTeletype, ScrollsBelowTheBottomRow) {
    // The scroll comes as soon as the last cell is filled, not with the next character: after 'Z'
    // the cursor is already at column 0 of a new bottom row. A line feed scrolls too but keeps its
    // column, here 3.
    const TeletypeCase cases[] = {
        {.name = "character in the last cell",
         .startRow = 24,
         .startColumn = 79,
         .bytes = "Z",
         .row = 24,
         .column = 0,
         .cells = {{23, 79, "Z"}}},
        {.name = "line feed on the bottom row",
         .startRow = 24,
         .startColumn = 3,
         .bytes = "\n",
         .row = 24,
         .column = 3,
         .cells = {}},
        {.name = "wrap of a longer text",
         .startRow = 24,
         .startColumn = 78,
         .bytes = "abc",
         .row = 24,
         .column = 1,
         .cells = {{23, 78, "ab"}, {24, 0, "c"}}},
    };
    for (const TeletypeCase& c : cases) {
        expectTeletype(c, true);
    }
}

TEST(ScreenTeletype, KeepsTheAttributeOfTheCell) {
    Screen screen;
    // Gives the first two cells an attribute of their own; the 'X' then replaces the character of
    // the first without touching its colour or the 'b' beside it.
    screen.writeStringInAttribute("ab", 0x4F);
    screen.setCursor(0, 0);
    feed(screen, "X");
    EXPECT_EQ(screen.cell(0, 0).character, 'X');
    EXPECT_EQ(screen.cell(0, 0).attribute, 0x4F);
    EXPECT_EQ(screen.cell(0, 1).character, 'b');
}

struct WindowCase {
    const char* name;
    // The three window operations share this signature, so one table and one loop can run them.
    void (Screen::*operation)(int, int, int, int, std::uint8_t);
    // The bounds are inclusive: top 2 and bottom 4 cover three rows.
    int top, left, bottom, right;
    // What each row holds afterwards: the pattern of row `source` in the
    // window's columns (-1: blank), the row's own pattern outside.
    std::vector<int> sources;
};

TEST(ScreenWindows, BlankAndScrollOnlyTheWindow) {
    constexpr std::uint8_t newAttribute = 0x70;
    // Scrolls move by one row. For the window of rows 1 to 4, scrolling up gives row 1 the text of
    // row 2 and blanks row 4; scrolling down blanks row 1 instead. Rows just outside the window
    // are listed as well, to show that they stay.
    const WindowCase cases[] = {
        {.name = "blank",
         .operation = &Screen::blankWindow,
         .top = 2,
         .left = 10,
         .bottom = 4,
         .right = 20,
         .sources = {0, 1, -1, -1, -1, 5}},
        {.name = "scroll up",
         .operation = &Screen::scrollWindowUp,
         .top = 1,
         .left = 0,
         .bottom = 4,
         .right = 79,
         .sources = {0, 2, 3, 4, -1, 5}},
        {.name = "scroll down",
         .operation = &Screen::scrollWindowDown,
         .top = 1,
         .left = 5,
         .bottom = 4,
         .right = 9,
         .sources = {0, -1, 1, 2, 3, 5}},
        {.name = "one-row scroll blanks the row",
         .operation = &Screen::scrollWindowUp,
         .top = 3,
         .left = 0,
         .bottom = 3,
         .right = 79,
         .sources = {0, 1, 2, -1, 4}},
        {.name = "inverted window does nothing",
         .operation = &Screen::blankWindow,
         .top = 4,
         .left = 0,
         .bottom = 2,
         .right = 79,
         .sources = {0, 1, 2, 3, 4, 5}},
        {.name = "held to the screen",
         .operation = &Screen::blankWindow,
         .top = -3,
         .left = -3,
         .bottom = 1,
         .right = 200,
         .sources = {-1, -1, 2}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        fillScreen(screen, fillAttribute);
        screen.setCursor(12, 34);
        (screen.*c.operation)(c.top, c.left, c.bottom, c.right, newAttribute);
        // The window services must not use or move the program's cursor.
        EXPECT_EQ(screen.cursorRow(), 12);
        EXPECT_EQ(screen.cursorColumn(), 34);
        // Held to the screen as the operation is expected to do it: for -3 to 200 the columns
        // compared are 0 to 79, and the indexes below stay inside the row.
        const int left = c.left < 0 ? 0 : c.left;
        const int right = c.right > 79 ? 79 : c.right;
        for (int row = 0; row < static_cast<int>(c.sources.size()); ++row) {
            const int source = c.sources[static_cast<std::size_t>(row)];
            // A row that ends with its own pattern counts as untouched. This works because in
            // these cases a row inside an effective window either is blanked or takes another
            // row's text.
            const bool inWindow = source != row;
            std::string expected = patternRow(row);
            for (int column = left; column <= right && inWindow; ++column) {
                expected[static_cast<std::size_t>(column)] =
                    source < 0 ? ' ' : patternRow(source)[static_cast<std::size_t>(column)];
            }
            EXPECT_EQ(rowText(screen, row), expected) << "row " << row;
            // Blanked rows take the attribute passed in, while scrolled rows bring along the one
            // they had.
            const std::uint8_t attribute = source < 0 ? newAttribute : fillAttribute;
            EXPECT_EQ(screen.cell(row, left).attribute, inWindow ? attribute : fillAttribute)
                << "row " << row;
        }
    }
}

TEST(ScreenCursor, PositionIsHeldOnTheScreen) {
    struct Case {
        int row, column, heldRow, heldColumn;
    };
    // Row and column are held separately, so a bad value in one leaves the other alone: (-1, 5)
    // becomes (0, 5) and (3, 80) becomes (3, 79).
    const Case cases[] = {{24, 79, 24, 79}, {-1, 5, 0, 5}, {30, -2, 24, 0}, {3, 80, 3, 79}};
    for (const Case& c : cases) {
        Screen screen;
        screen.setCursor(c.row, c.column);
        EXPECT_EQ(screen.cursorRow(), c.heldRow) << c.row << "," << c.column;
        EXPECT_EQ(screen.cursorColumn(), c.heldColumn) << c.row << "," << c.column;
    }
}

TEST(ScreenCursor, ReadsTheCharacterAtTheCursorAndZeroAsABlank) {
    Screen screen;
    // The length is given because a string made from the bare literal would end at the zero byte.
    feed(screen, std::string("a\0b", 3));
    const char expected[] = {'a', ' ', 'b', ' '};
    for (int column = 0; column < 4; ++column) {
        screen.setCursor(0, column);
        EXPECT_EQ(screen.characterAtCursor(), expected[column]) << column;
    }
    // The blank exists just in what characterAtCursor() returns; the cell itself keeps the 0 that
    // was written.
    EXPECT_EQ(screen.cell(0, 1).character, 0);
}

TEST(ScreenVideoMode, SettingAModeClearsTheScreenAndIsRemembered) {
    struct Case {
        int mode, startLine, endLine;
    };
    const Case cases[] = {{3, 6, 7}, {2, 6, 7}, {7, 11, 12}, {1, 6, 7}, {0x13, 6, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Screen screen;
        fillScreen(screen, fillAttribute);
        screen.setCursor(10, 10);
        // A shape that none of the modes below sets, so the lines checked can't be left over from
        // before the call.
        screen.setCursorShape(15, 0);
        screen.setVideoMode(c.mode);
        EXPECT_EQ(screen.videoMode(), c.mode);
        EXPECT_EQ(screen.cursorRow(), 0);
        EXPECT_EQ(screen.cursorColumn(), 0);
        EXPECT_EQ(screen.cursorStartLine(), c.startLine);
        EXPECT_EQ(screen.cursorEndLine(), c.endLine);
        for (int row = 0; row < Screen::rows; ++row) {
            EXPECT_EQ(rowText(screen, row), blanks(Screen::columns));
            EXPECT_EQ(screen.cell(row, 40).attribute, Screen::normalAttribute);
        }
    }
}

TEST(ScreenString, WritesInTheAttributeWrappingAndScrolling) {
    struct Case {
        const char* name;
        int startRow, startColumn;
        const char* text;
        int row, column;
        std::vector<Expected> cells;  // each written in the attribute
    };
    // Unlike in teletype(), a line feed here also goes back to column 0: "ab", line feed, "cd"
    // from column 5 ends on the next row at column 2. A carriage return stays on the row, so in
    // "ab", return, "c" the 'c' lands in column 0 and the 'b' remains in column 6.
    const Case cases[] = {
        {"plain", 0, 0, "Local", 0, 5, {{0, 0, "Local"}}},
        {"wrap after column 79", 0, 78, "abc", 1, 1, {{0, 78, "ab"}, {1, 0, "c"}}},
        {"line feed starts the next row", 0, 5, "ab\ncd", 1, 2, {{0, 5, "ab"}, {1, 0, "cd"}}},
        {"carriage return", 2, 5, "ab\rc", 2, 1, {{2, 0, "c"}, {2, 6, "b"}}},
        {"scroll below the bottom row", 24, 79, "xy", 24, 1, {{23, 79, "x"}, {24, 0, "y"}}},
    };
    constexpr std::uint8_t attribute = 0x8F;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        screen.setCursor(c.startRow, c.startColumn);
        screen.writeStringInAttribute(c.text, attribute);
        EXPECT_EQ(screen.cursorRow(), c.row);
        EXPECT_EQ(screen.cursorColumn(), c.column);
        for (const Expected& e : c.cells) {
            EXPECT_EQ(
                rowText(screen, e.row).substr(static_cast<std::size_t>(e.column), e.text.size()),
                e.text);
            // Checked cell by cell, since the attribute belongs to the cell and must also follow
            // text that wrapped or was scrolled up.
            for (int i = 0; i < static_cast<int>(e.text.size()); ++i) {
                EXPECT_EQ(screen.cell(e.row, e.column + i).attribute, attribute);
            }
        }
    }
}

TEST(ScreenChanges, EveryServiceTellsTheFrontEnd) {
    Screen screen;
    // A new screen counts as changed, so a front end draws it once without waiting for output.
    // Taking the flag clears it, hence the false right after.
    EXPECT_TRUE(screen.takeChanged());
    EXPECT_FALSE(screen.takeChanged());
    // The lambdas capture nothing, so they convert to plain function pointers. They run in this
    // order on one screen, which means that the blank and scroll calls work on a screen just
    // cleared by setVideoMode(): the flag must report them even when no character looks different.
    const std::vector<void (*)(Screen&)> services = {
        [](Screen& s) { s.teletype('a'); },
        [](Screen& s) { s.setCursor(3, 3); },
        [](Screen& s) { s.setCursorShape(0, 7); },
        [](Screen& s) { s.setVideoMode(3); },
        [](Screen& s) { s.blankWindow(0, 0, 1, 1, 0x07); },
        [](Screen& s) { s.scrollWindowUp(0, 0, 24, 79, 0x07); },
        [](Screen& s) { s.scrollWindowDown(0, 0, 24, 79, 0x07); },
        [](Screen& s) { s.writeStringInAttribute("x", 0x0F); },
        [](Screen& s) { s.reset(); },
    };
    for (std::size_t i = 0; i < services.size(); ++i) {
        // The flag was cleared before this call, so a true below can come from this service alone.
        services[i](screen);
        EXPECT_TRUE(screen.takeChanged()) << i;
        EXPECT_FALSE(screen.takeChanged()) << i;
    }
    // Reading must not raise the flag, or a front end that looks at the screen while drawing would
    // keep itself busy.
    EXPECT_EQ(screen.characterAtCursor(), ' ');
    EXPECT_FALSE(screen.takeChanged());
}

TEST(ScreenReset, GivesThePowerOnState) {
    Screen screen;
    fillScreen(screen, fillAttribute);
    screen.setVideoMode(7);
    // Set after the mode because setVideoMode() moves the cursor home itself; the other way round,
    // reset() would find it already at 0, 0.
    screen.setCursor(5, 5);
    screen.reset();
    EXPECT_EQ(screen.videoMode(), 3);
    EXPECT_EQ(screen.cursorRow(), 0);
    EXPECT_EQ(screen.cursorColumn(), 0);
    EXPECT_EQ(screen.cursorStartLine(), 6);
    EXPECT_EQ(screen.cursorEndLine(), 7);
    EXPECT_EQ(rowText(screen, 24), blanks(Screen::columns));
    EXPECT_EQ(screen.cell(24, 79).attribute, Screen::normalAttribute);
}

}  // namespace
