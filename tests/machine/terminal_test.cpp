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

void feed(Terminal& terminal, const std::string& bytes) {
    for (char c : bytes) {
        terminal.put(static_cast<std::uint8_t>(c));
    }
}

std::string keyString(const Terminal::SoftKey& key) {
    return std::string(reinterpret_cast<const char*>(key.string),
                       static_cast<std::size_t>(key.stringLength));
}

struct CursorCase {
    const char* name;
    std::string input;
    int row;
    int column;
};

class TerminalCursor : public testing::TestWithParam<CursorCase> {};

TEST_P(TerminalCursor, EndsWhereTheBytesPutIt) {
    Terminal terminal;
    feed(terminal, GetParam().input);
    EXPECT_EQ(terminal.cursorRow(), GetParam().row);
    EXPECT_EQ(terminal.cursorColumn(), GetParam().column);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalCursor,
    testing::Values(
        CursorCase{"ColumnThenRow", "\033&a5x3Y", 3, 5},
        CursorCase{"RowThenColumn", "\033&a3y5X", 3, 5},
        CursorCase{"ScreenRowAndColumnLetters", "\033&a4r6C", 4, 6},
        CursorCase{"ColumnOnlyKeepsRow", "\033&a2x2Y\033&a7C", 2, 7},
        CursorCase{"RelativeMoves", "\033&a10y10X\033&a+2y-3X", 12, 7},
        CursorCase{"AddressStopsAtTheEdges", "\033&a200x99Y", 24, 79},
        CursorCase{"RelativeStopsAtTheEdges", "\033&a3x3Y\033&a-5x-5Y", 0, 0},
        CursorCase{"HugeValueStopsAtTheEdge", "\033&a99999999999x0Y", 0, 79},
        CursorCase{"HomeLower", "\033&a5x5Y\033h", 0, 0},
        CursorCase{"HomeUpper", "\033&a5x5Y\033H", 0, 0}, CursorCase{"Up", "\033&a5x5Y\033A", 4, 5},
        CursorCase{"Down", "\033&a5x5Y\033B", 6, 5}, CursorCase{"Right", "\033&a5x5Y\033C", 5, 6},
        CursorCase{"Left", "\033&a5x5Y\033D", 5, 4},
        CursorCase{"UpFromTheTopRowToTheBottomRow", "\033&a5x0Y\033A", 24, 5},
        CursorCase{"DownFromTheBottomRowToTheTopRow", "\033&a5x24Y\033B", 0, 5},
        CursorCase{"RightFromTheLastColumnToTheNextRow", "\033&a79x3Y\033C", 4, 0},
        CursorCase{"RightFromTheLastCellHome", "\033&a79x24Y\033C", 0, 0},
        CursorCase{"LeftFromColumnZeroToTheRowAbove", "\033&a0x4Y\033D", 3, 79},
        CursorCase{"LeftFromHomeToTheLastCell", "\033D", 24, 79},
        CursorCase{"CarriageReturn", "abc\r", 0, 0},
        CursorCase{"LineFeedKeepsTheColumn", "abc\n", 1, 3}, CursorCase{"Backspace", "ab\b", 0, 1},
        CursorCase{"BackspaceStopsAtColumnZero", "\b", 0, 0}, CursorCase{"Tab", "a\t", 0, 8},
        CursorCase{"TwoTabs", "\t\t", 0, 16},
        CursorCase{"TabStopsAtTheLastColumn", "\033&a78x0Y\t", 0, 79},
        CursorCase{"BellDoesNotMove", "a\a", 0, 1},
        CursorCase{"LastColumnWraps", std::string(80, 'x'), 1, 0},
        CursorCase{"LineFeedOnTheBottomRowStays", "\033&a3x24Y\n", 24, 3},
        CursorCase{"InsertLineGoesToColumnZero", "abc\033L", 0, 0},
        CursorCase{"DeleteLineGoesToColumnZero", "abc\033M", 0, 0},
        CursorCase{"ResetGoesHome", "\033&a5x5Y\033E", 0, 0},
        CursorCase{"TerminalMessageEndsOnTheBottomRow",
                   "\r\n\033&a0x0Y\033Khello\033&d@\r\n\033&a0x24Y\033J", 24, 0}),
    testsupport::ByName());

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

INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalScreen,
    testing::Values(
        ScreenCase{"Text", "hello", {"hello", ""}},
        ScreenCase{"CarriageReturnOverwrites", "abc\rX", {"Xbc"}},
        ScreenCase{"WrapGoesOnOnTheNextRow", std::string(81, 'x'), {std::string(80, 'x'), "x"}},
        ScreenCase{"LineFeedOnTheBottomRowScrolls",
                   std::string("top\r").append(24, '\n') + "bottom\n",
                   {""}},
        ScreenCase{"ClearToEndOfLine", "abcdef\r\ngh\033&a2x0Y\033K", {"ab", "gh"}},
        ScreenCase{"ClearToEndOfScreen", "abc\r\ndef\r\nghi\033&a1x1Y\033J", {"abc", "d", ""}},
        ScreenCase{"InsertLine", "aa\r\nbb\033&a0x1Y\033L", {"aa", "", "bb"}},
        ScreenCase{"DeleteLine", "aa\r\nbb\r\ncc\033&a1x1Y\033M", {"aa", "cc", ""}},
        ScreenCase{"DeleteCharacterP", "abcd\033&a1x0Y\033P", {"acd"}},
        ScreenCase{"DeleteCharacterO", "abcd\033&a1x0Y\033O", {"acd"}},
        ScreenCase{"InsertModeQ", "abcd\033&a1x0Y\033QXY", {"aXYbcd"}},
        ScreenCase{"InsertModeN", "abcd\033&a1x0Y\033NXY", {"aXYbcd"}},
        ScreenCase{"InsertModeOff", "abcd\033&a1x0Y\033QX\033RY", {"aXYcd"}},
        ScreenCase{"InsertPushesTheLastColumnOut",
                   std::string(80, 'x') + "\033&a0x0Y\033Q-",
                   {std::string("-").append(79, 'x'), ""}},
        ScreenCase{"ResetClears", "abc\033E", {""}},
        ScreenCase{"SoftKeyDataIsNotShown", "\033&f1k2d2LAB\033pz", {"z"}},
        ScreenCase{"ConfigurationIsNotShown",
                   "\033&s1a0b0c0d1g1h0j0k1l0n1W\033&k0a0b1d0i0k0l0m0n0o0P\033*dD\033-zJ"
                   "\033&j@\033*dQ\033&s0ABye",
                   {"Bye"}},
        ScreenCase{"UnknownTwoByteSequenceDropped", "\033Fok", {"ok"}},
        ScreenCase{"UnknownParametrisedSequenceDropped", "\033&q3Zok\033&jXyes", {"okyes"}},
        ScreenCase{"BrokenSequenceDroppedAndTheByteTaken", "ab\033&a5\rX", {"Xb"}},
        ScreenCase{"EscapeBeforeAControlByte", "ab\033\rX", {"Xb"}},
        ScreenCase{"EscapeEscapeStartsAgain", "\033\033Cx", {" x"}},
        ScreenCase{"TerminalMessage",
                   "old\r\n\033&a0x0Y\033K\033&dAhello\033&d@\r\n\033&a0x24Y\033J",
                   {"hello", ""}}),
    testsupport::ByName());

TEST(TerminalScrolling, KeepsTheRowsInOrder) {
    Terminal terminal;
    for (int line = 0; line < 30; ++line) {
        feed(terminal, std::to_string(line) + "\r\n");
    }
    // Lines 6 to 29 are on rows 0 to 23; the cursor is on the blank bottom row.
    EXPECT_EQ(trimmedRow(terminal, 0), "6");
    EXPECT_EQ(trimmedRow(terminal, 23), "29");
    EXPECT_EQ(trimmedRow(terminal, 24), "");
    EXPECT_EQ(terminal.cursorRow(), 24);
}

struct EnhancementCase {
    char letter;
    std::uint8_t bits;
};

void PrintTo(const EnhancementCase& c, std::ostream* out) {
    *out << "letter " << c.letter << " (" << int{c.letter} << ")";
}

class TerminalEnhancement : public testing::TestWithParam<EnhancementCase> {};

TEST_P(TerminalEnhancement, MarksTheCellsWrittenUntilTheEnd) {
    Terminal terminal;
    feed(terminal, std::string("\033&d") + GetParam().letter + "ab\033&d@c");
    EXPECT_EQ(terminal.cell(0, 0).enhancement, GetParam().bits);
    EXPECT_EQ(terminal.cell(0, 1).enhancement, GetParam().bits);
    EXPECT_EQ(terminal.cell(0, 2).enhancement, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, TerminalEnhancement,
    testing::Values(EnhancementCase{'@', 0}, EnhancementCase{'A', Terminal::enhancementBlink},
                    EnhancementCase{'B', Terminal::enhancementInverse},
                    EnhancementCase{'C', Terminal::enhancementBlink | Terminal::enhancementInverse},
                    EnhancementCase{'D', Terminal::enhancementUnderline},
                    EnhancementCase{'H', Terminal::enhancementHalfBright},
                    EnhancementCase{'O', Terminal::enhancementBlink | Terminal::enhancementInverse |
                                             Terminal::enhancementUnderline |
                                             Terminal::enhancementHalfBright}),
    testsupport::ByPrinted());

TEST(TerminalEnhancementEnd, ClearedAndScrolledInCellsArePlain) {
    Terminal terminal;
    feed(terminal, "\033&dBabc\033&a1x0Y\033K");
    EXPECT_EQ(terminal.cell(0, 0).enhancement, Terminal::enhancementInverse);
    EXPECT_EQ(terminal.cell(0, 1).enhancement, 0);
    feed(terminal, "\033&a0x24Yz\n");
    EXPECT_EQ(terminal.cell(23, 0).enhancement, Terminal::enhancementInverse);
    EXPECT_EQ(terminal.cell(24, 0).enhancement, 0);
}

TEST(TerminalEnhancementEnd, LetterPastTheRangeKeepsTheCurrentOne) {
    Terminal terminal;
    feed(terminal, "\033&dD\033&dZa");
    EXPECT_EQ(terminal.cell(0, 0).enhancement, Terminal::enhancementUnderline);
}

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

INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalModes,
    testing::Values(ModeCase{"PowerOn", "", true, false, true, false},
                    ModeCase{"CursorOff", "\033*dR", false, false, true, false},
                    ModeCase{"CursorOffAndOn", "\033*dR\033*dQ", true, false, true, false},
                    ModeCase{"InsertCursor", "\033*dL", true, true, true, false},
                    ModeCase{"ReplaceCursor", "\033*dL\033*dK", true, false, true, false},
                    ModeCase{"LabelsOff", "\033&j@", true, false, false, false},
                    ModeCase{"LabelsOffAndOn", "\033&j@\033&jB", true, false, true, false},
                    ModeCase{"InsertModeOn", "\033Q", true, false, true, true},
                    ModeCase{"InsertModeOnAndOff", "\033Q\033R", true, false, true, false},
                    ModeCase{"ResetGivesPowerOn", "\033*dR\033*dL\033&j@\033Q\033E", true, false,
                             true, false}),
    testsupport::ByName());

TEST(TerminalSoftKeys, PowerOnLabelsAndStrings) {
    Terminal terminal;
    for (int key = 0; key < Terminal::softKeyCount; ++key) {
        const std::string digit(1, static_cast<char>('1' + key));
        EXPECT_EQ(std::string(terminal.softKey(key).label), "   f" + digit);
        EXPECT_EQ(keyString(terminal.softKey(key)),
                  std::string("\033") + static_cast<char>('p' + key));
    }
}

struct SoftKeyCase {
    const char* name;
    std::string input;
    int key;  // 1 to 8
    std::string label;
    std::string line0;
    std::string line1;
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
    char line[Terminal::labelLineLength + 1];
    terminal.labelLine(c.key - 1, 0, line);
    EXPECT_EQ(std::string(line), c.line0);
    terminal.labelLine(c.key - 1, 1, line);
    EXPECT_EQ(std::string(line), c.line1);
    EXPECT_EQ(trimmedRow(terminal, 0), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, TerminalSoftKeyDefinition,
    testing::Values(SoftKeyCase{"EightCharacters", "\033&f1k8d2L Upload \033p", 1, " Upload ",
                                " Upload ", "        ", "\033p", ""},
                    SoftKeyCase{"SixteenInTwoHalves", "\033&f3k16d2L Setup   ORVIX  \033r", 3,
                                " Setup   ORVIX  ", " Setup  ", " ORVIX  ", "\033r", ""},
                    SoftKeyCase{"FifteenCharacters", "\033&f5k15d2L Printer Toggle\033t", 5,
                                " Printer Toggle", " Printer", " Toggle ", "\033t", ""},
                    SoftKeyCase{"ShortLabel", "\033&f8k6d2L  Exit\033w", 8, "  Exit", "  Exit  ",
                                "        ", "\033w", ""},
                    SoftKeyCase{"AttributeTakenAndIgnored", "\033&f0a2k1d1LXY", 2, "X", "X       ",
                                "        ", "Y", ""},
                    SoftKeyCase{"ParametersInAnotherOrder", "\033&f3d1l4KABCD", 4, "ABC",
                                "ABC     ", "        ", "D", ""},
                    SoftKeyCase{"OmittedLabelLengthKeepsTheLabel", "\033&f1k2LAB", 1, "   f1",
                                "   f1   ", "        ", "AB", ""},
                    SoftKeyCase{"OmittedStringLengthKeepsTheString", "\033&f6k3DNewok", 6, "New",
                                "New     ", "        ", "\033u", "ok"},
                    SoftKeyCase{"StringBytesAreData", "\033&f7k0d5L\033&j@x", 7, "", "        ",
                                "        ", "\033&j@x", ""},
                    SoftKeyCase{"LongLabelCutAndTakenWhole", "\033&f2k20d1LABCDEFGHIJKLMNOPQRSTzq",
                                2, "ABCDEFGHIJKLMNOP", "ABCDEFGH", "IJKLMNOP", "z", "q"},
                    SoftKeyCase{
                        "LongStringCutAndTakenWhole",
                        "\033&f1k1d90LX" + std::string(80, 's') + std::string(10, 't') + "ok", 1,
                        "X", "X       ", "        ", std::string(80, 's'), "ok"},
                    SoftKeyCase{"KeyOutOfRangeTakenWholeAndDropped", "\033&f9k1d1LXYok", 1, "   f1",
                                "   f1   ", "        ", "\033p", "ok"},
                    SoftKeyCase{"ResetRestoresPowerOnKeys", "\033&f1k3d1LNewX\033E", 1, "   f1",
                                "   f1   ", "        ", "\033p", ""}),
    testsupport::ByName());

TEST(TerminalSoftKeys, RedefiningWithAShorterLabelDropsTheOldRest) {
    Terminal terminal;
    feed(terminal, "\033&f4k16d2LAAAAAAAAAAAAAAAA\033s\033&f4k2d2LBB\033s");
    EXPECT_EQ(std::string(terminal.softKey(3).label), "BB");
}

TEST(TerminalChanges, ReportedOnceUntilTheNextChange) {
    Terminal terminal;
    EXPECT_TRUE(terminal.takeChanged()) << "power-on screen needs drawing";
    EXPECT_FALSE(terminal.takeChanged());
    feed(terminal, "\033&a");
    EXPECT_FALSE(terminal.takeChanged()) << "an unfinished sequence shows nothing yet";
    feed(terminal, "3X");
    EXPECT_TRUE(terminal.takeChanged());
    feed(terminal, "a");
    EXPECT_TRUE(terminal.takeChanged());
    feed(terminal, "\033&f1k1d1LXY");
    EXPECT_TRUE(terminal.takeChanged()) << "labels are drawn";
    EXPECT_FALSE(terminal.takeChanged());
}

}  // namespace
