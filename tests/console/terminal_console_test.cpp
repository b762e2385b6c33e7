/*
 * Checks byte for byte what the terminal console writes for messages, prompts and shutdown, and
 * what the simulated terminal shows after taking those bytes. The fixture's SetUp has already
 * built a small machine with terminal flag 0, and the parameterized tests call build again to
 * replace it with the setup of their case. Keys are typed before a prompt is called, because the
 * prompt reads its whole line before it returns and the test has no later moment to supply one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_operations.h"
#include "loop/loop_port.h"
#include "tests/console/terminal_capture.h"
#include "tests/support/case_names.h"
#include "tests/support/recording_ports.h"

namespace {

using testsupport::PrintTo;

// What a "\r\n" becomes on the DOS console output, and the two cursor moves
// around the message line.
const std::string toMessageLine = "\r\r\n\033&a0x0Y\033K";
// Rows count from 0, so 24Y is the place the tests read back as cursorRow() 24.
const std::string toBottomRow = "\033&a0x24Y\033J";

using TerminalMessage = testsupport::TerminalCapture;

// Level 0 writes no opening enhancement, yet the closing \033&d@ is still sent, so it appears here
// without a matching \033&dA.
TEST_F(TerminalMessage, LevelZeroIsPlainText) {
    console::terminalMessage(0, "Executing: %s %s", "dir", "/w");
    EXPECT_EQ(output(), toMessageLine + "Executing: dir /w\033&d@\r\n" + toBottomRow);
    EXPECT_EQ(terminalRow(0), "Executing: dir /w");
    EXPECT_EQ(host->terminal().cell(0, 0).enhancement, 0);
    // The text stands on row 0, but the cursor must end at the start of row 24, so that later
    // output does not land on the message.
    EXPECT_EQ(host->terminal().cursorRow(), 24);
    EXPECT_EQ(host->terminal().cursorColumn(), 0);
}

// A level other than 0 puts \033&dA before the text; -1 here and 1 in the long text test give the
// same prefix.
TEST_F(TerminalMessage, OtherLevelsBlink) {
    console::terminalMessage(-1, "ERROR: %s", "Transfer Aborted");
    EXPECT_EQ(output(), toMessageLine + "\033&dAERROR: Transfer Aborted\033&d@\r\n" + toBottomRow);
    EXPECT_EQ(host->terminal().cell(0, 0).enhancement, machine::Terminal::enhancementBlink);
}

// The first message leaves text on row 0, so an empty row at the end shows that the second call
// erased it. Clearing the record in between leaves just the second call's bytes to compare.
TEST_F(TerminalMessage, EmptyFormatBlanksTheMessageLine) {
    console::terminalMessage(0, "Local mode");
    clearOutput();
    // The empty format is how callers blank the line.
    console::terminalMessage(0, "");
    EXPECT_EQ(output(), toMessageLine + "\033&d@\r\n" + toBottomRow);
    EXPECT_EQ(terminalRow(0), "");
}

// Of 600 characters 255 survive, and the cut must not reach the closing sequence: without it the
// blinking would stay on and the cursor would not return to the bottom row.
TEST_F(TerminalMessage, LongTextIsCutAndTheLineStillEnds) {
    const std::string longText(600, 'x');
    console::terminalMessage(1, "%s", longText.c_str());
    const std::string head = toMessageLine + "\033&dA";
    const std::string tail = "\033&d@\r\n" + toBottomRow;
    // Guards the subtractions below. Sizes are unsigned, so an output shorter than head and tail
    // together would wrap to a huge length or start position, and substr throws when the start is
    // past the end.
    ASSERT_GT(output().size(), head.size() + tail.size());
    EXPECT_EQ(output().substr(0, head.size()), head);
    EXPECT_EQ(output().substr(output().size() - tail.size()), tail);
    const std::string text =
        output().substr(head.size(), output().size() - head.size() - tail.size());
    EXPECT_EQ(text, std::string(255, 'x'));
}

// One typed line with its two results, which differ once blanks, width or editing come into play.
// The \r at the end of the keys finishes the line.
struct PromptCase {
    const char* name;
    int terminalFlag;
    std::string typed;
    std::string answer;  // what "%31s" stores
    std::string echo;    // what the line input writes
};

class TerminalPrompt : public testsupport::TerminalCapture,
                       public testing::WithParamInterface<PromptCase> {};

// The flag changes one thing in the output: with flag 0 \033*dL comes between the prompt text and
// the echo, with flag 1 nothing does.
TEST_P(TerminalPrompt, ShowsTextReadsALineEndsOnBottomRow) {
    const PromptCase& c = GetParam();
    build(host::MachineKind::pcMini, c.terminalFlag);
    type(c.typed);
    // 31 characters and the terminator fill the array exactly. It starts empty so that a scan that
    // stores nothing compares equal to an empty answer.
    char name[32] = "";
    console::terminalPrompt("Upload which file to PC? ", "%31s", name);
    EXPECT_EQ(std::string(name), c.answer);
    EXPECT_EQ(output(), toMessageLine + "Upload which file to PC? " +
                            (c.terminalFlag ? "" : "\033*dL") + c.echo + toBottomRow);
    EXPECT_EQ(host->terminal().cursorRow(), 24);
}

// The echo follows the keys, not the stored answer: 40 letters are echoed though %31s keeps 31,
// and the blanks are echoed though %s skips them. For a, b, x, backspace, c the echo rubs out x by
// stepping back, writing a blank and stepping back again, and the answer is abc.
INSTANTIATE_TEST_SUITE_P(Answers, TerminalPrompt,
                         testing::Values(PromptCase{.name = "SmallMachine",
                                                    .terminalFlag = 0,
                                                    .typed = "abc\r",
                                                    .answer = "abc",
                                                    .echo = "abc\r\n"},
                                         PromptCase{.name = "TerminalMachine",
                                                    .terminalFlag = 1,
                                                    .typed = "abc\r",
                                                    .answer = "abc",
                                                    .echo = "abc\r\n"},
                                         PromptCase{.name = "EmptyAnswerStoresNothing",
                                                    .terminalFlag = 0,
                                                    .typed = "\r",
                                                    .answer = "",
                                                    .echo = "\r\n"},
                                         PromptCase{.name = "BlanksAroundTheWord",
                                                    .terminalFlag = 1,
                                                    .typed = "  abc  \r",
                                                    .answer = "abc",
                                                    .echo = "  abc  \r\n"},
                                         PromptCase{.name = "WidthLimitsTheWord",
                                                    .terminalFlag = 0,
                                                    .typed = std::string(40, 'n') + "\r",
                                                    .answer = std::string(31, 'n'),
                                                    .echo = std::string(40, 'n') + "\r\n"},
                                         PromptCase{.name = "BackspaceEdits",
                                                    .terminalFlag = 1,
                                                    .typed = "abx\bc\r",
                                                    .answer = "abc",
                                                    .echo = "abx\b \bc\r\n"}),
                         testsupport::ByName());

// %c stores a single character and no terminator, so the address of a plain char is enough; the
// rest of the word is not stored.
TEST_F(TerminalMessage, PromptTakesTheFirstCharacterForPercentC) {
    type("yes\r");
    char answer = 0;
    console::terminalPrompt("Exit? ", "%c", &answer);
    EXPECT_EQ(answer, 'y');
}

// One line can feed several conversions: the blank splits it into word and number. The width 7
// leaves room for the terminator in word[8].
TEST_F(TerminalMessage, PromptFillsSeveralDestinations) {
    type("copy 12\r");
    char word[8] = "";
    int number = 0;
    console::terminalPrompt("> ", "%7s %d", word, &number);
    EXPECT_STREQ(word, "copy");
    EXPECT_EQ(number, 12);
}

// The written field holds just what follows the plain key definitions, the part of the output that
// depends on the terminal flag.
struct ShutdownCase {
    const char* name;
    int terminalFlag;
    std::string written;
};

class TerminalShutdown : public testsupport::TerminalCapture,
                         public testing::WithParamInterface<ShutdownCase> {};

TEST_P(TerminalShutdown, SaysByeLeavesThePlainKeysAndStopsTheChip) {
    const ShutdownCase& c = GetParam();
    build(host::MachineKind::pcTerm, c.terminalFlag);
    testsupport::RecordingPorts ports;
    ports.attach();
    // Two distinct port numbers let the recorded writes show which map entry each one used. The
    // vector comparison checks order too: 0x01 goes to the r0 port first, then to the r7 port.
    loop::port.portMap.r0 = 0x98;
    loop::port.portMap.r7 = 0x9F;
    console::terminalShutdown();
    const std::string plainKeys =
        "\033*dQ\033&f1k5d2L   f1\033p\033&f2k5d2L   f2\033q\033&f3k5d2L   f3\033r"
        "\033&f4k5d2L   f4\033s\033&f5k5d2L   f5\033t\033&f6k5d2L   f6\033u"
        "\033&f7k5d2L   f7\033v\033&f8k5d2L   f8\033w";
    // \033*dQ is expected twice, once before the farewell and once at the head of the plain key
    // sequence, which matches what the display tests expect from setPlainSoftKeys.
    EXPECT_EQ(output(), "\033&j@\033*dQ\033&s0ABye\r\n" + plainKeys + c.written);
    EXPECT_EQ(ports.writes(),
              (std::vector<testsupport::PortAccess>{testsupport::portWrite(0x98, 0x01),
                                                    testsupport::portWrite(0x9F, 0x01)}));
    EXPECT_EQ(terminalRow(0), "Bye");
    EXPECT_TRUE(host->terminal().cursorVisible());
    // The output hides the labels with \033&j@ at its start, and just the flag 1 case ends with
    // \033&jB, which brings them back.
    EXPECT_EQ(host->terminal().labelsShown(), c.terminalFlag == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, TerminalShutdown,
    testing::Values(ShutdownCase{.name = "SmallMachine", .terminalFlag = 0, .written = ""},
                    ShutdownCase{
                        .name = "TerminalMachine", .terminalFlag = 1, .written = "\033&jB"}),
    testsupport::ByName());

}  // namespace
