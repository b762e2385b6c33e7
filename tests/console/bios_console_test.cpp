/*
 * Checks the dialogue side of the BIOS console: messages on row 0, prompts with typed answers, and
 * the shutdown. Each test fills the screen with a known pattern, queues the keys ahead where an
 * answer is needed, and makes one call or a few. It then compares cells, attributes, cursor and
 * console output. Output text matters because messages go straight into the cells while prompts go
 * out through the console.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/bios_display.h"
#include "console/console_operations.h"
#include "loop/loop_port.h"
#include "tests/console/bios_screen_fixture.h"
#include "tests/support/keys.h"
#include "tests/support/recording_ports.h"

namespace {

using testsupport::characterKey;

using biosscreentest::BiosScreen;
using machine::HostKey;
using testsupport::fillScreen;
using testsupport::patternRow;

// Differs from blankAttribute, so a cell that was left alone can be told from one that was
// blanked.
constexpr std::uint8_t fillAttribute = 0x1E;
constexpr std::uint8_t blankAttribute = 0x07;

// The text must not be longer than 80 characters, as the subtraction is unsigned. "Local mode" has
// 10 and gets 70 blanks.
std::string padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
}

// Starts each test from a screen full of pattern rows, so a write outside the expected cells shows
// up.
class BiosDialogue : public BiosScreen {
  protected:
    void SetUp() override {
        BiosScreen::SetUp();
        fillScreen(screen(), fillAttribute);
    }

    // Row 0 holds `text` in `attribute` and blanks in the normal attribute.
    void expectMessageLine(const std::string& text, std::uint8_t attribute) {
        EXPECT_EQ(row(0), padded(text));
        for (int column = 0; column < 80; ++column) {
            // For "Local mode" columns 0 to 9 must carry the message attribute and columns 10 to
            // 79 the blank one.
            const bool inText = column < static_cast<int>(text.size());
            EXPECT_EQ(screen().cell(0, column).attribute, inText ? attribute : blankAttribute)
                << "column " << column;
        }
    }

    // The keys are queued before the prompt is called, since the test runs in one thread and
    // cannot type during the call.
    void pressAll(const std::vector<HostKey>& keys) {
        for (const HostKey& key : keys) {
            host->keyboard().press(key);
        }
    }
};

const HostKey enter = characterKey('\r');
const HostKey backspace = characterKey('\b');

// The start fields place the cursor before the call; row and column are where it must stand
// afterwards.
struct MessageCase {
    const char* name;
    std::int16_t level;
    std::string text;
    int startRow, startColumn;
    std::uint8_t attribute;
    int row, column;
};

// The attributes differ only in the top bit, which is the blink bit in text mode: 0x8F is 0x0F
// with 0x80 added. A cursor that starts on row 0 is not put back there, as that row now holds the
// message, but goes to the start of row 1.
TEST_F(BiosDialogue, MessageWritesRowZeroAndPutsTheCursorBack) {
    const MessageCase cases[] = {
        {.name = "level 0 is bright",
         .level = 0,
         .text = "Local mode",
         .startRow = 10,
         .startColumn = 5,
         .attribute = 0x0F,
         .row = 10,
         .column = 5},
        {.name = "level 1 blinks",
         .level = 1,
         .text = "ERROR: Transfer Aborted",
         .startRow = 10,
         .startColumn = 5,
         .attribute = 0x8F,
         .row = 10,
         .column = 5},
        {.name = "a negative level blinks",
         .level = -1,
         .text = "ERROR: x",
         .startRow = 24,
         .startColumn = 79,
         .attribute = 0x8F,
         .row = 24,
         .column = 79},
        {.name = "empty text blanks the line",
         .level = 0,
         .text = "",
         .startRow = 3,
         .startColumn = 7,
         .attribute = 0x0F,
         .row = 3,
         .column = 7},
        {.name = "from row 0 the cursor goes to row 1",
         .level = 0,
         .text = "Local mode",
         .startRow = 0,
         .startColumn = 30,
         .attribute = 0x0F,
         .row = 1,
         .column = 0},
        {.name = "exactly a line",
         .level = 0,
         .text = std::string(80, 'm'),
         .startRow = 12,
         .startColumn = 0,
         .attribute = 0x0F,
         .row = 12,
         .column = 0},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        fillScreen(screen(), fillAttribute);
        screen().setCursor(c.startRow, c.startColumn);
        // Drops what earlier cases may have written, so the check at the end speaks for this
        // message alone.
        output->clear();
        console::biosMessage(c.level, "%s", c.text.c_str());
        expectMessageLine(c.text, c.attribute);
        for (int r = 1; r < 25; ++r) {
            EXPECT_EQ(row(r), patternRow(r)) << "row " << r;
        }
        expectCursor(c.row, c.column);
        // Straight into the cells, not through the console output.
        EXPECT_EQ(output->text(), "");
    }
}

TEST_F(BiosDialogue, MessageFormatsItsArguments) {
    console::biosMessage(0, "The %s keyboard is active", "PCIBM");
    expectMessageLine("The PCIBM keyboard is active", 0x0F);
    // Level 2 blinks just like 1 and -1 do, and %X gives 0xAB as "AB".
    console::biosMessage(2, "ERROR: %d of %X", 12, 0xAB);
    expectMessageLine("ERROR: 12 of AB", 0x8F);
}

// Here the format itself is empty and there are no arguments, unlike the table's case, which
// passes its text through "%s".
TEST_F(BiosDialogue, MessageWithTheEmptyFormatBlanksTheLine) {
    screen().setCursor(7, 3);
    console::biosMessage(0, "");
    expectMessageLine("", 0x0F);
    expectCursor(7, 3);
}

// Of the 120 characters the first 80 are shown and 40 dropped. They do not wrap: row 1 keeps its
// pattern.
TEST_F(BiosDialogue, MessageLongerThanALineIsCut) {
    std::string text;
    for (int i = 0; i < 120; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    screen().setCursor(5, 5);
    console::biosMessage(0, "%s", text.c_str());
    expectMessageLine(text.substr(0, 80), 0x0F);
    EXPECT_EQ(row(1), patternRow(1));
    expectCursor(5, 5);
}

// Row 0 is blanked behind "ab", but row 1 is not: "cd" replaces two cells there, in the message
// attribute, and the pattern goes on from column 2.
TEST_F(BiosDialogue, MessageLineFeedStartsTheNextRow) {
    screen().setCursor(9, 9);
    console::biosMessage(0, "ab\ncd");
    expectMessageLine("ab", 0x0F);
    EXPECT_EQ(row(1), "cd" + patternRow(1).substr(2));
    EXPECT_EQ(screen().cell(1, 1).attribute, 0x0F);
    expectCursor(9, 9);
}

TEST_F(BiosDialogue, PromptShowsTheTextEchoesAndParsesTheAnswer) {
    screen().setCursor(10, 5);
    screen().setCursorShape(15, 0);
    pressAll({characterKey('a'), characterKey('b'), characterKey('c'), enter});
    char name[32] = "";
    // The width 31 leaves room for the terminator in the 32 bytes; the scan has no other limit on
    // what it stores.
    console::biosPrompt("Upload which file to PC? ", "%31s", name);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(output->text(), "Upload which file to PC? abc");
    // Typed through the console into the blanked line, in its attribute.
    expectMessageLine("Upload which file to PC? abc", blankAttribute);
    expectCursor(10, 5);
    expectShape(6, 7);
    // Enter has been taken from the keyboard as well, though it is not part of the echo.
    EXPECT_FALSE(host->keyboard().biosKeyWaiting());
}

// The echo is what goes to the console, so a rubbed-out character shows there as "\b \b": step
// back, blank the cell, step back again.
struct AnswerCase {
    const char* name;
    std::vector<HostKey> keys;
    std::string echo;
    std::string answer;
};

TEST_F(BiosDialogue, PromptTakesOnlyTheKeysItCanUse) {
    const AnswerCase cases[] = {
        {.name = "backspace on an empty answer writes nothing",
         .keys = {backspace, characterKey('a'), enter},
         .echo = "a",
         .answer = "a"},
        {.name = "backspace drops the last character",
         .keys = {characterKey('a'), characterKey('b'), backspace, characterKey('c'), enter},
         .echo = "ab\b \bc",
         .answer = "ac"},
        {.name = "backspace down to empty and past it",
         .keys = {characterKey('a'), backspace, backspace, characterKey('b'), enter},
         .echo = "a\b \bb",
         .answer = "b"},
        {.name = "function and arrow keys are ignored",
         .keys = {{HostKey::f1, 0},
                  {HostKey::up, 0},
                  {HostKey::left, 0},
                  characterKey('x'),
                  {HostKey::right, 0},
                  {HostKey::down, 0},
                  {HostKey::f10, 0},
                  {HostKey::del, 0},
                  {HostKey::home, 0},
                  enter},
         .echo = "x",
         .answer = "x"},
        {.name = "other control and high characters are ignored",
         .keys = {characterKey('\x01'), characterKey('\x1b'), characterKey('\t'),
                  characterKey('\x7f'), characterKey('\xe9'), characterKey('y'), enter},
         .echo = "y",
         .answer = "y"},
        {.name = "blanks are kept",
         .keys = {characterKey('a'), characterKey(' '), characterKey('b'), enter},
         .echo = "a b",
         .answer = "a b"},
        {.name = "Enter alone gives nothing", .keys = {enter}, .echo = "", .answer = ""},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        pressAll(c.keys);
        output->clear();
        char answer[64] = "";
        // The scan set keeps blanks and stops at the carriage return. With Enter alone it matches
        // nothing and stores nothing, which is why answer starts out empty in each round.
        console::biosPrompt("? ", "%60[^\r]", answer);
        EXPECT_EQ(output->text(), "? " + c.echo);
        EXPECT_EQ(std::string(answer), c.answer);
        EXPECT_FALSE(host->keyboard().biosKeyWaiting());
    }
}

// Of the 52 characters, A to Z twice, the prompt returns at the 51st, the second 'Y', without
// waiting for Enter. The second 'Z' is neither echoed nor lost.
TEST_F(BiosDialogue, PromptEndsWithoutEnterAtThe51stCharacter) {
    std::string typed;
    for (int i = 0; i < 52; ++i) {
        typed.push_back(static_cast<char>('A' + i % 26));
    }
    pressCharacters(typed);
    char answer[64] = "";
    console::biosPrompt("Name: ", "%60[^\r]", answer);
    EXPECT_EQ(std::string(answer), typed.substr(0, 51));
    EXPECT_EQ(output->text(), "Name: " + typed.substr(0, 51));
    // The 52nd key is left for whoever reads next.
    EXPECT_TRUE(host->keyboard().biosKeyWaiting());
}

// %c takes any character, so the second one shows that the scanned line still ends in the carriage
// return. Formats that must not store it have to stop before it.
TEST_F(BiosDialogue, PromptKeepsTheEnterAtTheEndOfTheAnswer) {
    pressAll({characterKey('y'), enter});
    char first = 0;
    char second = 0;
    console::biosPrompt("Exit? ", "%c%c", &first, &second);
    EXPECT_EQ(first, 'y');
    EXPECT_EQ(second, '\r');
}

// One typed line fills three destinations: the blanks that the prompt keeps separate the fields
// for the scan, and the carriage return ends the last one.
TEST_F(BiosDialogue, PromptParsesSeveralDestinations) {
    pressCharacters("12 34 ab\r");
    int a = 0;
    int b = 0;
    char text[8] = "";
    console::biosPrompt("> ", "%d %d %7s", &a, &b, text);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    EXPECT_STREQ(text, "ab");
}

// Follows the same rule as a message: row 0 belongs to the dialogue, so a cursor from there goes
// to (1, 0) and not back to column 44.
TEST_F(BiosDialogue, PromptFromRowZeroLeavesTheCursorOnRowOne) {
    screen().setCursor(0, 44);
    pressCharacters("n\r");
    char answer[4] = "";
    console::biosPrompt("Exit? ", "%3s", answer);
    expectCursor(1, 0);
    EXPECT_STREQ(answer, "n");
}

TEST_F(BiosDialogue, PromptSetsTheNormalCursorOfTheVideoMode) {
    console::biosDisplay.cursorEndLine = 13;
    screen().setCursorShape(0, 13);
    pressAll({enter});
    char answer[4] = "";
    console::biosPrompt("? ", "%3s", answer);
    expectShape(12, 13);
}

// From (5, 10) the first line end leads to (6, 0), "Bye" fills columns 0 to 2, and the second
// leads to (7, 0). Column 3 of row 6 still shows the pattern.
TEST_F(BiosDialogue, ShutdownSaysByeAndStopsTheChip) {
    testsupport::RecordingPorts ports;
    ports.attach();
    // Two different port addresses let the recorded writes be told apart; their order is compared
    // too, the reset before the stop.
    loop::port.portMap.r0 = 0x1700;
    loop::port.portMap.r7 = 0x1707;
    console::biosDisplay.cursorEndLine = 13;
    screen().setCursor(5, 10);
    console::biosShutdown();
    EXPECT_EQ(output->text(), "\r\nBye\r\n");
    EXPECT_EQ(row(6).substr(0, 4), "Bye" + patternRow(6).substr(3, 1));
    expectCursor(7, 0);
    expectShape(12, 13);
    const std::vector<testsupport::PortAccess> expected = {
        testsupport::portWrite(0x1700, loop::r0Reset),
        testsupport::portWrite(0x1707, loop::r7Stopped)};
    EXPECT_EQ(ports.writes(), expected);
}

}  // namespace
