/*
 * Drives the Terminal with byte strings and checks what it holds afterwards: cursor position,
 * screen rows, cell enhancements, modes, soft keys, and how the last byte counts for a reader of
 * plain text. The tests share one pattern: a new Terminal in its power-on state, feed to send the
 * bytes, then accessors compared with expected values. The larger groups are tables of cases run
 * by one parameterised body, so a new sequence usually needs just a new row. The expected numbers
 * assume 25 rows and 80 columns, both counted from 0.
 */
#include "machine/terminal.h"
#include "tests/support/case_names.h"
#include "tests/support/screen_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;
using testsupport::trimmedRow;

using machine::Terminal;

// Sends the bytes one at a time, so parsing state lives in the Terminal and a sequence may be
// split over two calls, as TerminalChanges does with "\033&a" and "3X". Keep escape in octal in
// the inputs: an octal escape ends after three digits, while "\x1bC" would take the C as a hex
// digit.
void feed(Terminal& terminal, const std::string& bytes) {
    for (char c : bytes) {
        terminal.put(static_cast<std::uint8_t>(c));
    }
}

// Builds the string from the stored length and not from a terminator, so a zero byte inside it
// would survive and a string cut at 80 bytes compares in full.
std::string keyString(const Terminal::SoftKey& key) {
    return std::string(reinterpret_cast<const char*>(key.string),
                       static_cast<std::size_t>(key.stringLength));
}

// One input and the cell the cursor must end on. The bottom right cell is row 24, column 79.
struct CursorCase {
    const char* name;
    std::string input;
    int row;
    int column;
};

// The empty fixture binds the parameter type, and its name joins the TEST_P body to the table
// instantiated for it. Each table in this file has its own such class, since a fixture carries one
// parameter type.
class TerminalCursor : public testing::TestWithParam<CursorCase> {};

// Every case starts with the cursor at row 0, column 0, so inputs such as "\t\t" or a lone "\033D"
// need no address first.
TEST_P(TerminalCursor, EndsWhereTheBytesPutIt) {
    Terminal terminal;
    feed(terminal, GetParam().input);
    EXPECT_EQ(terminal.cursorRow(), GetParam().row);
    EXPECT_EQ(terminal.cursorColumn(), GetParam().column);
}

// In an address a lowercase letter closes one parameter and keeps the sequence open, while a
// capital ends it; so "5x3Y" and "3y5X" both give row 3, column 5. A sign makes a value relative:
// row 10 with +2 gives 12, column 10 with -3 gives 7. Addresses stop at the edges, even for
// 99999999999, which does not fit in 32 bits. The single-step moves A to D wrap instead: up from
// row 0 lands on row 24. Line feed on the bottom row scrolls, so the cursor stays. Tabs stop at
// multiples of 8 and at column 79.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalCursor,
    testing::Values(
        CursorCase{.name = "ColumnThenRow", .input = "\033&a5x3Y", .row = 3, .column = 5},
        CursorCase{.name = "RowThenColumn", .input = "\033&a3y5X", .row = 3, .column = 5},
        CursorCase{
            .name = "ScreenRowAndColumnLetters", .input = "\033&a4r6C", .row = 4, .column = 6},
        CursorCase{
            .name = "ColumnOnlyKeepsRow", .input = "\033&a2x2Y\033&a7C", .row = 2, .column = 7},
        CursorCase{
            .name = "RelativeMoves", .input = "\033&a10y10X\033&a+2y-3X", .row = 12, .column = 7},
        CursorCase{
            .name = "AddressStopsAtTheEdges", .input = "\033&a200x99Y", .row = 24, .column = 79},
        CursorCase{.name = "RelativeStopsAtTheEdges",
                   .input = "\033&a3x3Y\033&a-5x-5Y",
                   .row = 0,
                   .column = 0},
        CursorCase{.name = "HugeValueStopsAtTheEdge",
                   .input = "\033&a99999999999x0Y",
                   .row = 0,
                   .column = 79},
        CursorCase{.name = "HomeLower", .input = "\033&a5x5Y\033h", .row = 0, .column = 0},
        CursorCase{.name = "HomeUpper", .input = "\033&a5x5Y\033H", .row = 0, .column = 0},
        CursorCase{.name = "Up", .input = "\033&a5x5Y\033A", .row = 4, .column = 5},
        CursorCase{.name = "Down", .input = "\033&a5x5Y\033B", .row = 6, .column = 5},
        CursorCase{.name = "Right", .input = "\033&a5x5Y\033C", .row = 5, .column = 6},
        CursorCase{.name = "Left", .input = "\033&a5x5Y\033D", .row = 5, .column = 4},
        CursorCase{.name = "UpFromTheTopRowToTheBottomRow",
                   .input = "\033&a5x0Y\033A",
                   .row = 24,
                   .column = 5},
        CursorCase{.name = "DownFromTheBottomRowToTheTopRow",
                   .input = "\033&a5x24Y\033B",
                   .row = 0,
                   .column = 5},
        CursorCase{.name = "RightFromTheLastColumnToTheNextRow",
                   .input = "\033&a79x3Y\033C",
                   .row = 4,
                   .column = 0},
        CursorCase{.name = "RightFromTheLastCellHome",
                   .input = "\033&a79x24Y\033C",
                   .row = 0,
                   .column = 0},
        CursorCase{.name = "LeftFromColumnZeroToTheRowAbove",
                   .input = "\033&a0x4Y\033D",
                   .row = 3,
                   .column = 79},
        CursorCase{.name = "LeftFromHomeToTheLastCell", .input = "\033D", .row = 24, .column = 79},
        CursorCase{.name = "CarriageReturn", .input = "abc\r", .row = 0, .column = 0},
        CursorCase{.name = "LineFeedKeepsTheColumn", .input = "abc\n", .row = 1, .column = 3},
        CursorCase{.name = "Backspace", .input = "ab\b", .row = 0, .column = 1},
        CursorCase{.name = "BackspaceStopsAtColumnZero", .input = "\b", .row = 0, .column = 0},
        CursorCase{.name = "Tab", .input = "a\t", .row = 0, .column = 8},
        CursorCase{.name = "TwoTabs", .input = "\t\t", .row = 0, .column = 16},
        CursorCase{
            .name = "TabStopsAtTheLastColumn", .input = "\033&a78x0Y\t", .row = 0, .column = 79},
        CursorCase{.name = "BellDoesNotMove", .input = "a\a", .row = 0, .column = 1},
        CursorCase{.name = "LastColumnWraps", .input = std::string(80, 'x'), .row = 1, .column = 0},
        CursorCase{.name = "LineFeedOnTheBottomRowStays",
                   .input = "\033&a3x24Y\n",
                   .row = 24,
                   .column = 3},
        CursorCase{
            .name = "InsertLineGoesToColumnZero", .input = "abc\033L", .row = 0, .column = 0},
        CursorCase{
            .name = "DeleteLineGoesToColumnZero", .input = "abc\033M", .row = 0, .column = 0},
        CursorCase{.name = "ResetGoesHome", .input = "\033&a5x5Y\033E", .row = 0, .column = 0},
        CursorCase{.name = "TerminalMessageEndsOnTheBottomRow",
                   .input = "\r\n\033&a0x0Y\033Khello\033&d@\r\n\033&a0x24Y\033J",
                   .row = 24,
                   .column = 0}),
    testsupport::ByName());

// The rows are compared from row 0 down, and the list may be shorter than the screen. An empty
// string claims a blank row, while a row left out is not looked at, so list the row below when
// text could spill into it.
struct ScreenCase {
    const char* name;
    std::string input;
    std::vector<std::string> rows;  // the first rows of the screen
};

class TerminalScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(TerminalScreen, ShowsTheseRows) {
    Terminal terminal;
    feed(terminal, GetParam().input);
    const std::vector<std::string>& expected = GetParam().rows;
    for (std::size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(trimmedRow(terminal, static_cast<int>(row)), expected[row]) << "row " << row;
    }
}

// Insert mode shifts the rest of the row right: with the cursor on b of "abcd", XY gives "aXYbcd";
// switched off after the X, the Y replaces the b and gives "aXYcd". What falls off column 79 is
// lost and not wrapped, hence the empty row 1 in InsertPushesTheLastColumnOut. In the scrolling
// case 24 line feeds bring the cursor to row 24, and the one after "bottom" pushes "top" off the
// screen. Unknown parametrised sequences vanish up to their capital letter. A \r inside a sequence
// cancels it and still acts: "ab\033&a5\rX" shows "Xb".
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalScreen,
    testing::Values(
        ScreenCase{.name = "Text", .input = "hello", .rows = {"hello", ""}},
        ScreenCase{.name = "CarriageReturnOverwrites", .input = "abc\rX", .rows = {"Xbc"}},
        ScreenCase{.name = "WrapGoesOnOnTheNextRow",
                   .input = std::string(81, 'x'),
                   .rows = {std::string(80, 'x'), "x"}},
        ScreenCase{.name = "LineFeedOnTheBottomRowScrolls",
                   .input = std::string("top\r").append(24, '\n') + "bottom\n",
                   .rows = {""}},
        ScreenCase{.name = "ClearToEndOfLine",
                   .input = "abcdef\r\ngh\033&a2x0Y\033K",
                   .rows = {"ab", "gh"}},
        ScreenCase{.name = "ClearToEndOfScreen",
                   .input = "abc\r\ndef\r\nghi\033&a1x1Y\033J",
                   .rows = {"abc", "d", ""}},
        ScreenCase{
            .name = "InsertLine", .input = "aa\r\nbb\033&a0x1Y\033L", .rows = {"aa", "", "bb"}},
        ScreenCase{.name = "DeleteLine",
                   .input = "aa\r\nbb\r\ncc\033&a1x1Y\033M",
                   .rows = {"aa", "cc", ""}},
        ScreenCase{.name = "DeleteCharacterP", .input = "abcd\033&a1x0Y\033P", .rows = {"acd"}},
        ScreenCase{.name = "DeleteCharacterO", .input = "abcd\033&a1x0Y\033O", .rows = {"acd"}},
        ScreenCase{.name = "InsertModeQ", .input = "abcd\033&a1x0Y\033QXY", .rows = {"aXYbcd"}},
        ScreenCase{.name = "InsertModeN", .input = "abcd\033&a1x0Y\033NXY", .rows = {"aXYbcd"}},
        ScreenCase{
            .name = "InsertModeOff", .input = "abcd\033&a1x0Y\033QX\033RY", .rows = {"aXYcd"}},
        ScreenCase{.name = "InsertPushesTheLastColumnOut",
                   .input = std::string(80, 'x') + "\033&a0x0Y\033Q-",
                   .rows = {std::string("-").append(79, 'x'), ""}},
        ScreenCase{.name = "ResetClears", .input = "abc\033E", .rows = {""}},
        ScreenCase{.name = "SoftKeyDataIsNotShown", .input = "\033&f1k2d2LAB\033pz", .rows = {"z"}},
        ScreenCase{.name = "ConfigurationIsNotShown",
                   .input = "\033&s1a0b0c0d1g1h0j0k1l0n1W\033&k0a0b1d0i0k0l0m0n0o0P\033*dD\033-zJ"
                            "\033&j@\033*dQ\033&s0ABye",
                   .rows = {"Bye"}},
        ScreenCase{.name = "UnknownTwoByteSequenceDropped", .input = "\033Fok", .rows = {"ok"}},
        ScreenCase{.name = "UnknownParametrisedSequenceDropped",
                   .input = "\033&q3Zok\033&jXyes",
                   .rows = {"okyes"}},
        ScreenCase{.name = "BrokenSequenceDroppedAndTheByteTaken",
                   .input = "ab\033&a5\rX",
                   .rows = {"Xb"}},
        ScreenCase{.name = "EscapeBeforeAControlByte", .input = "ab\033\rX", .rows = {"Xb"}},
        ScreenCase{.name = "EscapeEscapeStartsAgain", .input = "\033\033Cx", .rows = {" x"}},
        ScreenCase{.name = "TerminalMessage",
                   .input = "old\r\n\033&a0x0Y\033K\033&dAhello\033&d@\r\n\033&a0x24Y\033J",
                   .rows = {"hello", ""}}),
    testsupport::ByName());

TEST(TerminalScrolling, KeepsTheRowsInOrder) {
    Terminal terminal;
    for (int line = 0; line < 30; ++line) {
        // The \r is needed because a line feed alone keeps the column, and the numbers would then
        // step to the right.
        feed(terminal, std::to_string(line) + "\r\n");
    }
    // Lines 6 to 29 are on rows 0 to 23; the cursor is on the blank bottom row.
    EXPECT_EQ(trimmedRow(terminal, 0), "6");
    EXPECT_EQ(trimmedRow(terminal, 23), "29");
    EXPECT_EQ(trimmedRow(terminal, 24), "");
    EXPECT_EQ(terminal.cursorRow(), 24);
}

// What the last byte of each input became, for a reader of plain text.
struct ShownCase {
    const char* name;
    std::string input;
    machine::ShownAs shown;
};

class TerminalShown : public testing::TestWithParam<ShownCase> {};

TEST_P(TerminalShown, TellsWhatTheLastByteBecame) {
    Terminal terminal;
    feed(terminal, GetParam().input);
    EXPECT_EQ(terminal.lastOutputShown(), GetParam().shown);
}

// Text is running text until an address puts the cursor above the bottom row; then it is placed
// text, and the \r\n that ends it counts as placed too. An address to row 24 or a reset returns to
// running text, while \033h does not start placing although it moves the cursor to row 0. A byte
// that belongs to a sequence counts as one even if it is a letter: in "\033&f1k2d1Lab" both
// letters fill the 2-byte label, and the 1-byte string is still awaited, so b is not text. The
// bell also counts as a sequence.
INSTANTIATE_TEST_SUITE_P(
    Output, TerminalShown,
    testing::Values(
        ShownCase{.name = "Text", .input = "a", .shown = machine::ShownAs::runningText},
        ShownCase{.name = "LineEnd", .input = "a\r\n", .shown = machine::ShownAs::runningText},
        ShownCase{.name = "Bell", .input = "\a", .shown = machine::ShownAs::sequence},
        ShownCase{.name = "Escape", .input = "\033K", .shown = machine::ShownAs::sequence},
        ShownCase{
            .name = "SoftKeyLabel", .input = "\033&f1k2d1Lab", .shown = machine::ShownAs::sequence},
        ShownCase{.name = "TextAfterAnAddressAboveTheBottomRow",
                  .input = "\033&a0x0Yab",
                  .shown = machine::ShownAs::placedText},
        ShownCase{.name = "LineEndOfPlacedText",
                  .input = "\033&a0x5Yab\r\n",
                  .shown = machine::ShownAs::placedText},
        ShownCase{
            .name = "HomeDoesNotPlace", .input = "\033hab", .shown = machine::ShownAs::runningText},
        ShownCase{.name = "AnAddressToTheBottomRowEndsThePlacing",
                  .input = "\033&a0x0Yab\033&a0x24Y\033Jc",
                  .shown = machine::ShownAs::runningText},
        ShownCase{.name = "AResetEndsThePlacing",
                  .input = "\033&a0x0Y\033Ec",
                  .shown = machine::ShownAs::runningText}),
    testsupport::ByName{});

// The bits are the whole enhancement value of a cell, compared for equality, so a case must list
// each flag its letter sets, and a further flag in the cell fails it.
struct EnhancementCase {
    char letter;
    std::uint8_t bits;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EnhancementCase; without it a case would print as raw bytes. The int conversion gives the
// character code, so '@' prints as "letter @ (64)".
void PrintTo(const EnhancementCase& c, std::ostream* out) {
    *out << "letter " << c.letter << " (" << int{c.letter} << ")";
}

class TerminalEnhancement : public testing::TestWithParam<EnhancementCase> {};

TEST_P(TerminalEnhancement, MarksTheCellsWrittenUntilTheEnd) {
    Terminal terminal;
    // The std::string is needed for the joining: a literal plus a char would be pointer
    // arithmetic. For 'B' the input is "\033&dBab\033&d@c", which leaves a and b inverse and c
    // plain.
    feed(terminal, std::string("\033&d") + GetParam().letter + "ab\033&d@c");
    EXPECT_EQ(terminal.cell(0, 0).enhancement, GetParam().bits);
    EXPECT_EQ(terminal.cell(0, 1).enhancement, GetParam().bits);
    EXPECT_EQ(terminal.cell(0, 2).enhancement, 0);
}

// The letters count up from '@', and their distance from it is a sum: 1 is blink, 2 inverse, 4
// underline and 8 half bright. 'C' is 3, thus blink and inverse, and 'O' is 15, thus all four. '@'
// is 0, which is why it also ends an enhancement.
INSTANTIATE_TEST_SUITE_P(
    Letters, TerminalEnhancement,
    testing::Values(
        EnhancementCase{.letter = '@', .bits = 0},
        EnhancementCase{.letter = 'A', .bits = Terminal::enhancementBlink},
        EnhancementCase{.letter = 'B', .bits = Terminal::enhancementInverse},
        EnhancementCase{.letter = 'C',
                        .bits = Terminal::enhancementBlink | Terminal::enhancementInverse},
        EnhancementCase{.letter = 'D', .bits = Terminal::enhancementUnderline},
        EnhancementCase{.letter = 'H', .bits = Terminal::enhancementHalfBright},
        EnhancementCase{.letter = 'O',
                        .bits = Terminal::enhancementBlink | Terminal::enhancementInverse |
                                Terminal::enhancementUnderline | Terminal::enhancementHalfBright}),
    testsupport::ByPrinted());

TEST(TerminalEnhancementEnd, ClearedAndScrolledInCellsArePlain) {
    Terminal terminal;
    // Inverse is not switched off anywhere in this test, so the plain cells come from clearing and
    // scrolling alone. This input leaves the inverse a in column 0 and clears from column 1 on.
    feed(terminal, "\033&dBabc\033&a1x0Y\033K");
    EXPECT_EQ(terminal.cell(0, 0).enhancement, Terminal::enhancementInverse);
    EXPECT_EQ(terminal.cell(0, 1).enhancement, 0);
    // The z is written inverse on row 24, then the line feed scrolls: z moves to row 23 with its
    // enhancement, and the new row 24 comes in plain.
    feed(terminal, "\033&a0x24Yz\n");
    EXPECT_EQ(terminal.cell(23, 0).enhancement, Terminal::enhancementInverse);
    EXPECT_EQ(terminal.cell(24, 0).enhancement, 0);
}

TEST(TerminalEnhancementEnd, LetterPastTheRangeKeepsTheCurrentOne) {
    Terminal terminal;
    // 'Z' lies beyond 'O', so it must leave the underline set by 'D' alone. Masking it to its low
    // four bits would give 10, inverse with half bright, and fail here.
    feed(terminal, "\033&dD\033&dZa");
    EXPECT_EQ(terminal.cell(0, 0).enhancement, Terminal::enhancementUnderline);
}

// The insert shape and insert mode are separate: \033*dL changes just how the cursor looks, \033Q
// changes what writing a character does, and neither touches the other.
struct ModeCase {
    const char* name;
    std::string input;
    bool cursorVisible;
    bool insertShape;
    bool labelsShown;
    bool insertMode;
};

class TerminalModes : public testing::TestWithParam<ModeCase> {};

TEST_P(TerminalModes, FollowTheSequences) {
    Terminal terminal;
    feed(terminal, GetParam().input);
    EXPECT_EQ(terminal.cursorVisible(), GetParam().cursorVisible);
    EXPECT_EQ(terminal.insertCursorShape(), GetParam().insertShape);
    EXPECT_EQ(terminal.labelsShown(), GetParam().labelsShown);
    EXPECT_EQ(terminal.insertMode(), GetParam().insertMode);
}

// After \033*d, Q or R shows or hides the cursor and L or K picks the insert or replace shape,
// while a bare \033Q or \033R switches insert mode, so the prefix decides what a letter means.
// \033&j@ hides the labels and \033&jB brings them back. PowerOn sends nothing and so fixes the
// defaults. ResetGivesPowerOn first moves all four modes away from those values, since a reset
// that missed one could otherwise pass.
INSTANTIATE_TEST_SUITE_P(Sequences, TerminalModes,
                         testing::Values(ModeCase{.name = "PowerOn",
                                                  .input = "",
                                                  .cursorVisible = true,
                                                  .insertShape = false,
                                                  .labelsShown = true,
                                                  .insertMode = false},
                                         ModeCase{.name = "CursorOff",
                                                  .input = "\033*dR",
                                                  .cursorVisible = false,
                                                  .insertShape = false,
                                                  .labelsShown = true,
                                                  .insertMode = false},
                                         ModeCase{.name = "CursorOffAndOn",
                                                  .input = "\033*dR\033*dQ",
                                                  .cursorVisible = true,
                                                  .insertShape = false,
                                                  .labelsShown = true,
                                                  .insertMode = false},
                                         ModeCase{.name = "InsertCursor",
                                                  .input = "\033*dL",
                                                  .cursorVisible = true,
                                                  .insertShape = true,
                                                  .labelsShown = true,
                                                  .insertMode = false},
                                         ModeCase{.name = "ReplaceCursor",
                                                  .input = "\033*dL\033*dK",
                                                  .cursorVisible = true,
                                                  .insertShape = false,
                                                  .labelsShown = true,
                                                  .insertMode = false},
                                         ModeCase{.name = "LabelsOff",
                                                  .input = "\033&j@",
                                                  .cursorVisible = true,
                                                  .insertShape = false,
                                                  .labelsShown = false,
                                                  .insertMode = false},
                                         ModeCase{.name = "LabelsOffAndOn",
                                                  .input = "\033&j@\033&jB",
                                                  .cursorVisible = true,
                                                  .insertShape = false,
                                                  .labelsShown = true,
                                                  .insertMode = false},
                                         ModeCase{.name = "InsertModeOn",
                                                  .input = "\033Q",
                                                  .cursorVisible = true,
                                                  .insertShape = false,
                                                  .labelsShown = true,
                                                  .insertMode = true},
                                         ModeCase{.name = "InsertModeOnAndOff",
                                                  .input = "\033Q\033R",
                                                  .cursorVisible = true,
                                                  .insertShape = false,
                                                  .labelsShown = true,
                                                  .insertMode = false},
                                         ModeCase{.name = "ResetGivesPowerOn",
                                                  .input = "\033*dR\033*dL\033&j@\033Q\033E",
                                                  .cursorVisible = true,
                                                  .insertShape = false,
                                                  .labelsShown = true,
                                                  .insertMode = false}),
                         testsupport::ByName());

TEST(TerminalSoftKeys, PowerOnLabelsAndStrings) {
    Terminal terminal;
    // Index 0 is labelled f1 and sends \033p, index 7 is f8 and sends \033w. The digit is built as
    // one character, which holds for up to nine keys.
    for (int key = 0; key < Terminal::softKeyCount; ++key) {
        const std::string digit(1, static_cast<char>('1' + key));
        EXPECT_EQ(std::string(terminal.softKey(key).label), "   f" + digit);
        EXPECT_EQ(keyString(terminal.softKey(key)),
                  std::string("\033") + static_cast<char>('p' + key));
    }
}

// The label is the text as stored; line0 and line1 are the same text as drawn, in two halves of 8
// characters padded with blanks. Keys are numbered from 1 here, as in the sequence, but softKey
// and labelLine count from 0.
struct SoftKeyCase {
    const char* name;
    std::string input;
    int key;  // 1 to 8
    std::string label;
    std::string line0;
    std::string line1;
    // A case that leaves the string alone expects the power-on one, such as \033u for key 6.
    // String bytes are not interpreted: in StringBytesAreData the escape, &, j, @ and x are simply
    // 5 bytes of data.
    std::string sent;
    std::string shown;  // row 0 afterwards
};

class TerminalSoftKeyDefinition : public testing::TestWithParam<SoftKeyCase> {};

TEST_P(TerminalSoftKeyDefinition, SetsLabelAndString) {
    const SoftKeyCase& c = GetParam();
    Terminal terminal;
    feed(terminal, c.input);
    const Terminal::SoftKey& key = terminal.softKey(c.key - 1);
    EXPECT_EQ(std::string(key.label), c.label);
    EXPECT_EQ(keyString(key), c.sent);
    // The extra byte is for the terminator, which std::string(line) below needs to find the end.
    char line[Terminal::labelLineLength + 1];
    terminal.labelLine(c.key - 1, 0, line);
    EXPECT_EQ(std::string(line), c.line0);
    terminal.labelLine(c.key - 1, 1, line);
    EXPECT_EQ(std::string(line), c.line1);
    // A definition that took too few bytes would leak its data onto row 0, and one that took too
    // many would swallow the "ok" after it.
    EXPECT_EQ(trimmedRow(terminal, 0), c.shown);
}

// The number before k is the key, before d the label length and before l the string length, in
// free order; a capital closes the list, then the label bytes and the string bytes follow. A
// length left out keeps the old value, whereas 0d empties the label. Labels are cut at 16 bytes
// and strings at 80, yet the announced bytes are all consumed: of A to T, A to P stay, z becomes
// the string and q is shown. Key 9 is out of range, but its 2 bytes are consumed too.
INSTANTIATE_TEST_SUITE_P(Definitions, TerminalSoftKeyDefinition,
                         testing::Values(SoftKeyCase{.name = "EightCharacters",
                                                     .input = "\033&f1k8d2L Upload \033p",
                                                     .key = 1,
                                                     .label = " Upload ",
                                                     .line0 = " Upload ",
                                                     .line1 = "        ",
                                                     .sent = "\033p",
                                                     .shown = ""},
                                         SoftKeyCase{.name = "SixteenInTwoHalves",
                                                     .input = "\033&f3k16d2L Setup   ORVIX  \033r",
                                                     .key = 3,
                                                     .label = " Setup   ORVIX  ",
                                                     .line0 = " Setup  ",
                                                     .line1 = " ORVIX  ",
                                                     .sent = "\033r",
                                                     .shown = ""},
                                         SoftKeyCase{.name = "FifteenCharacters",
                                                     .input = "\033&f5k15d2L Printer Toggle\033t",
                                                     .key = 5,
                                                     .label = " Printer Toggle",
                                                     .line0 = " Printer",
                                                     .line1 = " Toggle ",
                                                     .sent = "\033t",
                                                     .shown = ""},
                                         SoftKeyCase{.name = "ShortLabel",
                                                     .input = "\033&f8k6d2L  Exit\033w",
                                                     .key = 8,
                                                     .label = "  Exit",
                                                     .line0 = "  Exit  ",
                                                     .line1 = "        ",
                                                     .sent = "\033w",
                                                     .shown = ""},
                                         SoftKeyCase{.name = "AttributeTakenAndIgnored",
                                                     .input = "\033&f0a2k1d1LXY",
                                                     .key = 2,
                                                     .label = "X",
                                                     .line0 = "X       ",
                                                     .line1 = "        ",
                                                     .sent = "Y",
                                                     .shown = ""},
                                         SoftKeyCase{.name = "ParametersInAnotherOrder",
                                                     .input = "\033&f3d1l4KABCD",
                                                     .key = 4,
                                                     .label = "ABC",
                                                     .line0 = "ABC     ",
                                                     .line1 = "        ",
                                                     .sent = "D",
                                                     .shown = ""},
                                         SoftKeyCase{.name = "OmittedLabelLengthKeepsTheLabel",
                                                     .input = "\033&f1k2LAB",
                                                     .key = 1,
                                                     .label = "   f1",
                                                     .line0 = "   f1   ",
                                                     .line1 = "        ",
                                                     .sent = "AB",
                                                     .shown = ""},
                                         SoftKeyCase{.name = "OmittedStringLengthKeepsTheString",
                                                     .input = "\033&f6k3DNewok",
                                                     .key = 6,
                                                     .label = "New",
                                                     .line0 = "New     ",
                                                     .line1 = "        ",
                                                     .sent = "\033u",
                                                     .shown = "ok"},
                                         SoftKeyCase{.name = "StringBytesAreData",
                                                     .input = "\033&f7k0d5L\033&j@x",
                                                     .key = 7,
                                                     .label = "",
                                                     .line0 = "        ",
                                                     .line1 = "        ",
                                                     .sent = "\033&j@x",
                                                     .shown = ""},
                                         SoftKeyCase{.name = "LongLabelCutAndTakenWhole",
                                                     .input = "\033&f2k20d1LABCDEFGHIJKLMNOPQRSTzq",
                                                     .key = 2,
                                                     .label = "ABCDEFGHIJKLMNOP",
                                                     .line0 = "ABCDEFGH",
                                                     .line1 = "IJKLMNOP",
                                                     .sent = "z",
                                                     .shown = "q"},
                                         SoftKeyCase{.name = "LongStringCutAndTakenWhole",
                                                     .input = "\033&f1k1d90LX" +
                                                              std::string(80, 's') +
                                                              std::string(10, 't') + "ok",
                                                     .key = 1,
                                                     .label = "X",
                                                     .line0 = "X       ",
                                                     .line1 = "        ",
                                                     .sent = std::string(80, 's'),
                                                     .shown = "ok"},
                                         SoftKeyCase{.name = "KeyOutOfRangeTakenWholeAndDropped",
                                                     .input = "\033&f9k1d1LXYok",
                                                     .key = 1,
                                                     .label = "   f1",
                                                     .line0 = "   f1   ",
                                                     .line1 = "        ",
                                                     .sent = "\033p",
                                                     .shown = "ok"},
                                         SoftKeyCase{.name = "ResetRestoresPowerOnKeys",
                                                     .input = "\033&f1k3d1LNewX\033E",
                                                     .key = 1,
                                                     .label = "   f1",
                                                     .line0 = "   f1   ",
                                                     .line1 = "        ",
                                                     .sent = "\033p",
                                                     .shown = ""}),
                         testsupport::ByName());

TEST(TerminalSoftKeys, RedefiningWithAShorterLabelDropsTheOldRest) {
    Terminal terminal;
    // Key 4 first gets a label of 16 letters, then one of 2. The second has to replace the whole
    // label: overwriting just the first 2 characters would leave BB followed by 14 old letters.
    feed(terminal, "\033&f4k16d2LAAAAAAAAAAAAAAAA\033s\033&f4k2d2LBB\033s");
    EXPECT_EQ(std::string(terminal.softKey(3).label), "BB");
}

// Reading takeChanged also clears the mark, so a second call with no bytes in between gives false,
// and each later check speaks for the bytes fed just before it.
TEST(TerminalChanges, ReportedOnceUntilTheNextChange) {
    Terminal terminal;
    EXPECT_TRUE(terminal.takeChanged()) << "power-on screen needs drawing";
    EXPECT_FALSE(terminal.takeChanged());
    feed(terminal, "\033&a");
    EXPECT_FALSE(terminal.takeChanged()) << "an unfinished sequence shows nothing yet";
    // Completes the address begun by the earlier feed and moves the cursor to column 3; a cursor
    // move counts as a change although no cell is written.
    feed(terminal, "3X");
    EXPECT_TRUE(terminal.takeChanged());
    feed(terminal, "a");
    EXPECT_TRUE(terminal.takeChanged());
    // The screen rows stay as they were; the new label X for key 1 is what counts as the change.
    feed(terminal, "\033&f1k1d1LXY");
    EXPECT_TRUE(terminal.takeChanged()) << "labels are drawn";
    EXPECT_FALSE(terminal.takeChanged());
}

}  // namespace
