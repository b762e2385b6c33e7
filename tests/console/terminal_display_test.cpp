/*
 * Checks how bytes from the handheld turn into terminal escape sequences, and which soft key
 * definitions the console sends. Bytes go one at a time through showTerminalByte, which holds back
 * an escape until a later byte decides the command, so the pending count and the insert flag live
 * in the shared terminalDisplay between calls. Some tests compare the recorded bytes, others read
 * the simulated terminal to see that the sequences take effect. The terminal flag selects between
 * two forms of several commands.
 */
#include "console/terminal_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/console/terminal_capture.h"
#include "tests/support/case_names.h"

namespace {

using testsupport::PrintTo;

// One run of input from a given state. The two insert fields bracket terminalDisplay.insertCursor,
// so a case can show a command setting it, clearing it or leaving it alone.
struct ByteCase {
    // An owned string, because the loops in byteCases build names at run time and a pointer into
    // those temporaries would dangle.
    std::string name;
    int terminalFlag;
    bool insertBefore;
    std::string input;  // bytes from the handheld
    std::string written;
    bool insertAfter;
};

std::vector<ByteCase> byteCases() {
    // With flag 0, \033>, \033Q and \033R also send a cursor shape, \033*dL for insert and \033*dK
    // for replace. So \033> gives \033*dQ\033*dL or \033*dQ\033*dK depending on the insert flag,
    // while flag 1 gives \033*dQ alone. A run of escapes collapses to one, and after a command,
    // written or dropped, the next byte is plain text: \033Fabc yields abc.
    std::vector<ByteCase> cases{
        {"HideCursor", 1, false, "\033<", "\033*dR", false},
        {"HideCursorSmall", 0, false, "\033<", "\033*dR", false},
        {"ShowCursor", 1, true, "\033>", "\033*dQ", true},
        {"ShowCursorSmallReplace", 0, false, "\033>", "\033*dQ\033*dK", false},
        {"ShowCursorSmallInsert", 0, true, "\033>", "\033*dQ\033*dL", true},
        {"Erase", 1, false, "\033E", "\033h\033J", false},
        {"EraseSmall", 0, false, "\033E", "\033h\033J", false},
        {"InsertCursor", 1, false, "\033N", "\033Q\033N", true},
        {"InsertCursorSmall", 0, false, "\033N", "\033Q\033N", true},
        {"DeleteCharacter", 1, false, "\033O", "\033O", false},
        {"DeleteCharacterSmall", 0, false, "\033O", "\033P", false},
        {"InsertMark", 1, false, "\033Q", "", true},
        {"InsertMarkSmall", 0, false, "\033Q", "\033*dL", true},
        {"ReplaceCursor", 1, true, "\033R", "\033R", false},
        {"ReplaceCursorSmall", 0, true, "\033R", "\033R\033*dK", false},
        {"Text", 1, false, "abc", "abc", false},
        {"LineFeed", 0, false, "x\n", "x\r\n", false},
        {"DoubleEscape", 1, false, "\033\033A", "\033A", false},
        {"TripleEscape", 0, false, "\033\033\033K", "\033K", false},
        {"TextAfterACommand", 0, false, "\033Ax", "\033Ax", false},
        {"TextAfterADroppedCommand", 1, false, "\033Fabc", "abc", false},
        {"DroppedLineFeed", 1, false, "\033\nz", "z", false},
    };
    // These commands pass unchanged under both flags. The h gets a spelled-out name so that its
    // test does not differ from the one for H by case alone.
    for (char command : std::string("ABCDHJKLMPh")) {
        for (int flag : {0, 1}) {
            cases.push_back(
                {"Passed" + (command == 'h' ? std::string("LowerH") : std::string(1, command)) +
                     (flag ? "" : "Small"),
                 flag, false, std::string("\033") + command, std::string("\033") + command, false});
        }
    }
    // Starting with the insert flag set and expecting it still set shows that a dropped command
    // leaves the state alone as well as writing nothing; a start from false could not tell that
    // from clearing it.
    for (char command : std::string("FGIS")) {
        for (int flag : {0, 1}) {
            cases.push_back({std::string("Dropped") + command + (flag ? "" : "Small"), flag, true,
                             std::string("\033") + command, "", true});
        }
    }
    return cases;
}

class TerminalDisplayByte : public testsupport::TerminalCapture,
                            public testing::WithParamInterface<ByteCase> {};

TEST_P(TerminalDisplayByte, WritesTheTerminalSequence) {
    const ByteCase& c = GetParam();
    build(host::MachineKind::pcMini, c.terminalFlag);
    // The display state is global, so each case states its own starting value, after build has
    // loaded the program state.
    console::terminalDisplay.insertCursor = c.insertBefore;
    for (char byte : c.input) {
        console::showTerminalByte(static_cast<std::uint8_t>(byte));
    }
    EXPECT_EQ(output(), c.written);
    EXPECT_EQ(console::terminalDisplay.insertCursor, c.insertAfter);
    // No escape may stay pending once the input ends, or the next byte would be taken as a
    // command.
    EXPECT_EQ(console::terminalDisplay.escapeCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, TerminalDisplayByte, testing::ValuesIn(byteCases()),
                         testsupport::ByName());

using TerminalDisplay = testsupport::TerminalCapture;

// A second escape does not release the first; both wait for another byte. The check asks for more
// than 0, so it does not fix how a run of escapes is counted.
TEST_F(TerminalDisplay, EscapeAloneWritesNothingYet) {
    console::showTerminalByte(0x1B);
    console::showTerminalByte(0x1B);
    EXPECT_EQ(output(), "");
    EXPECT_GT(console::terminalDisplay.escapeCount, 0);
}

// The text abc leaves the cursor in column 3, two \033D steps bring it back to column 1, and Z
// overwrites b. The line break then puts the last word on row 1.
TEST_F(TerminalDisplay, HandheldEditingReachesTheScreen) {
    for (char byte : std::string("abc\033D\033DZ\r\nnext")) {
        console::showTerminalByte(static_cast<std::uint8_t>(byte));
    }
    EXPECT_EQ(terminalRow(0), "aZc");
    EXPECT_EQ(terminalRow(1), "next");
}

// In each definition the number before k is the key, the one before d the label length and the one
// before L the length of the string the key sends. For key 1, 8d covers the label with its blanks
// and 2L the two bytes \033p. A changed label needs its d count changed too, or the terminal
// splits label and string in the wrong place.
const std::string programKeys =
    "\033&f1k8d2L Upload \033p"
    "\033&f2k8d2LDownload\033q"
    "\033&f3k16d2L Setup   ORVIX  \033r"
    "\033&f4k6d2L  Help\033s"
    "\033&f5k15d2L Printer Toggle\033t"
    "\033&f6k16d2L MSDOS    DIR   \033u"
    "\033&f7k16d2L  DOS   Commands\033v"
    "\033&f8k6d2L  Exit\033w";

// Three blanks and a two-character key name make 5d throughout. The strings match those of the
// program set, so switching sets changes the labels but not what the keys send.
const std::string plainKeys =
    "\033&f1k5d2L   f1\033p\033&f2k5d2L   f2\033q\033&f3k5d2L   f3\033r\033&f4k5d2L   f4\033s"
    "\033&f5k5d2L   f5\033t\033&f6k5d2L   f6\033u\033&f7k5d2L   f7\033v\033&f8k5d2L   f8\033w";

// The function under test is a field, so both label sets run through one test body.
struct SoftKeyCase {
    const char* name;
    int terminalFlag;
    void (*setUp)();
    std::string written;
    const char* labels[8];
    bool labelsShown;  // after they were hidden
};

class TerminalSoftKeys : public testsupport::TerminalCapture,
                         public testing::WithParamInterface<SoftKeyCase> {};

TEST_P(TerminalSoftKeys, WritesTheDefinitionsAndTheTerminalTakesThem) {
    const SoftKeyCase& c = GetParam();
    build(host::MachineKind::pcMini, c.terminalFlag);
    // This goes straight to the terminal and so stays out of the recorded output. Hiding the
    // labels first means that labels shown at the end were turned on by the function under test.
    for (char byte : std::string("\033&j@")) {
        host->terminal().put(static_cast<std::uint8_t>(byte));
    }
    c.setUp();
    EXPECT_EQ(output(), c.written);
    // The index counts from 0 while the definitions count from 1: index 0 is f1 and sends \033p,
    // index 7 is f8 and sends \033w.
    for (int key = 0; key < 8; ++key) {
        const machine::Terminal::SoftKey& softKey = host->terminal().softKey(key);
        EXPECT_STREQ(softKey.label, c.labels[key]) << "key " << key + 1;
        // Fatal, so the two bytes below are read only when the definition stored exactly two.
        ASSERT_EQ(softKey.stringLength, 2);
        EXPECT_EQ(softKey.string[0], 0x1B);
        EXPECT_EQ(softKey.string[1], 'p' + key);
    }
    EXPECT_EQ(host->terminal().labelsShown(), c.labelsShown);
}

// With flag 1 both sets end in \033&jB, which shows the labels. With flag 0 neither sends it: the
// plain set leaves them hidden, while the program set, which opens with \033E, ends with them
// shown.
INSTANTIATE_TEST_SUITE_P(
    LabelSets, TerminalSoftKeys,
    testing::Values(
        SoftKeyCase{.name = "ProgramSmall",
                    .terminalFlag = 0,
                    .setUp = console::setProgramSoftKeys,
                    .written = "\033E\033*dK\033&s1A" + programKeys,
                    .labels = {" Upload ", "Download", " Setup   ORVIX  ", "  Help",
                               " Printer Toggle", " MSDOS    DIR   ", "  DOS   Commands", "  Exit"},
                    .labelsShown = true},
        SoftKeyCase{
            .name = "ProgramTerminal",
            .terminalFlag = 1,
            .setUp = console::setProgramSoftKeys,
            .written = programKeys +
                       "\033*dD\033-zJ\033&k0a0b1d0i0k0l0m0n0o0P\033&s1a0b0c0d1g1h0j0k1l0n1W"
                       "\033&jB",
            .labels = {" Upload ", "Download", " Setup   ORVIX  ", "  Help", " Printer Toggle",
                       " MSDOS    DIR   ", "  DOS   Commands", "  Exit"},
            .labelsShown = true},
        SoftKeyCase{
            .name = "PlainSmall",
            .terminalFlag = 0,
            .setUp = console::setPlainSoftKeys,
            .written = "\033*dQ" + plainKeys,
            .labels = {"   f1", "   f2", "   f3", "   f4", "   f5", "   f6", "   f7", "   f8"},
            .labelsShown = false},
        SoftKeyCase{
            .name = "PlainTerminal",
            .terminalFlag = 1,
            .setUp = console::setPlainSoftKeys,
            .written = "\033*dQ" + plainKeys + "\033&jB",
            .labels = {"   f1", "   f2", "   f3", "   f4", "   f5", "   f6", "   f7", "   f8"},
            .labelsShown = true}),
    testsupport::ByName());

}  // namespace
