/*
 * Feeds keys to the line editor one byte at a time and checks the line, the cursor and the bytes
 * it echoes to a display. The table-driven LineEditing cases cover single editing actions, each
 * with a new editor and a TextDisplay that collects the echo. The separate tests look at what the
 * table leaves out: the event returned by key, the entered line, the state of insert mode and the
 * limit on length.
 */
#include "handheld/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/loop_fixture.h"

namespace {

using testsupport::PrintTo;

class TextDisplay : public handheld::Display {
  public:
    // Overriding one show hides the other overloads of that name in the base class; the using
    // declaration below makes them visible again.
    void show(std::uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
    using handheld::Display::show;
    std::string text;
};

// One row of the table: the keys go in, and the other three values are what must hold after the
// last key.
struct EditCase {
    const char* name;
    std::string keys;  // as the PC sends them; "\x1b" starts a code
    std::string line;
    // Counts the characters before the cursor, so it equals the line's length when the cursor is
    // at the end.
    int cursor;
    // Often differs from the keys: the editor translates a key into display codes, and a key
    // without effect echoes nothing.
    std::string echo;  // the display bytes
};

class LineEditing : public testing::TestWithParam<EditCase> {};

TEST_P(LineEditing, ChangesTheLineAndEchoesTheChange) {
    const EditCase& c = GetParam();
    handheld::LineEditor editor;
    TextDisplay display;
    // A code reaches the editor as two calls, first 0x1B and then its letter, so the editor has to
    // remember the first between them.
    for (char key : c.keys) {
        editor.key(static_cast<std::uint8_t>(key), display);
    }
    // The case's line is a std::string, so this compares contents, not pointers.
    EXPECT_EQ(editor.text(), c.line);
    EXPECT_EQ(editor.cursor(), c.cursor);
    EXPECT_EQ(display.text, c.echo);
}

// Literals are split after \x1b where the next letter is also a hex digit, such as B or D: a hex
// escape takes in all hex digits that follow, and the letter would be lost in it. The octal \033
// ends after three digits and needs no split. In InsertMode, abc and one step left put the cursor
// at 2, Q echoes as N, and X goes between b and c: abXc, cursor 3. Home echoes one D for each
// character passed, three for abc, and backspace echoes a step left and a delete.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditing,
    testing::Values(
        EditCase{.name = "Characters", .keys = "abc", .line = "abc", .cursor = 3, .echo = "abc"},
        EditCase{.name = "LeftThenOverwrite",
                 .keys = "abc\x1b"
                         "D\x1b"
                         "DX",
                 .line = "aXc",
                 .cursor = 2,
                 .echo = "abc\x1b"
                         "D\x1b"
                         "DX"},
        EditCase{.name = "InsertMode",
                 .keys = "abc\x1b"
                         "D\x1bQX",
                 .line = "abXc",
                 .cursor = 3,
                 .echo = "abc\x1b"
                         "D\x1bNX"},
        EditCase{.name = "InsertModeOffAgain",
                 .keys = "ab\x1bQ\x1bQ\x1b"
                         "DX",
                 .line = "aX",
                 .cursor = 2,
                 .echo = "ab\x1bN\x1bR\x1b"
                         "DX"},
        EditCase{.name = "HomeThenDelete",
                 .keys = "abc\x1bV\x1bP",
                 .line = "bc",
                 .cursor = 0,
                 .echo = "abc\x1b"
                         "D\x1b"
                         "D\x1b"
                         "D\x1bP"},
        EditCase{.name = "EndAfterHome",
                 .keys = "ab\x1bV\x1bU",
                 .line = "ab",
                 .cursor = 2,
                 .echo = "ab\x1b"
                         "D\x1b"
                         "D\x1b"
                         "C\x1b"
                         "C"},
        EditCase{.name = "BackspaceCode",
                 .keys = "abc\x1b\x08",
                 .line = "ab",
                 .cursor = 2,
                 .echo = "abc\x1b"
                         "D\x1bP"},
        EditCase{.name = "PlainBackspace",
                 .keys = "abc\x08",
                 .line = "ab",
                 .cursor = 2,
                 .echo = "abc\x1b"
                         "D\x1bP"},
        EditCase{.name = "BackspaceAtStartDoesNothing",
                 .keys = "\x1b\x08",
                 .line = "",
                 .cursor = 0,
                 .echo = ""},
        EditCase{.name = "DeleteToEnd",
                 .keys = "abcd\x1b"
                         "D\x1b"
                         "D\x1bK",
                 .line = "ab",
                 .cursor = 2,
                 .echo = "abcd\x1b"
                         "D\x1b"
                         "D\x1bK"},
        EditCase{.name = "RightStopsAtTheEnd",
                 .keys = "a\x1b"
                         "C",
                 .line = "a",
                 .cursor = 1,
                 .echo = "a"},
        EditCase{
            .name = "LeftStopsAtTheStart", .keys = "\033D", .line = "", .cursor = 0, .echo = ""},
        EditCase{.name = "DeleteAtTheEndDoesNothing",
                 .keys = "ab\x1bP",
                 .line = "ab",
                 .cursor = 2,
                 .echo = "ab"},
        EditCase{.name = "AttentionAbandonsTheLine",
                 .keys = "abc\x1b\x1b",
                 .line = "",
                 .cursor = 0,
                 .echo = "abc\r\n"},
        EditCase{.name = "AttentionEndsInsertMode",
                 .keys = "a\x1bQ\x1b\x1b",
                 .line = "",
                 .cursor = 0,
                 .echo = "a\x1bN\x1bR\r\n"},
        EditCase{.name = "RecallTheLastLine",
                 .keys = "dir\r\x1b"
                         "A",
                 .line = "dir",
                 .cursor = 3,
                 .echo = "dir\r\n\x1bKdir"},
        EditCase{.name = "EmptyTheLine",
                 .keys = "ab\x1b"
                         "B",
                 .line = "",
                 .cursor = 0,
                 .echo = "ab\x1b"
                         "D\x1b"
                         "D\x1bK"},
        EditCase{.name = "UnknownCodesAndControlsIgnored",
                 .keys = "a\x1bI\x1bh\x01\x1b"
                         "Fb",
                 .line = "ab",
                 .cursor = 2,
                 .echo = "ab"}),
    testsupport::ByName());

TEST(LineEditor, EnterGivesTheLineAndStartsAnEmptyOne) {
    handheld::LineEditor editor;
    TextDisplay display;
    for (char key : std::string("copy:1")) {
        // Ordinary characters report no event; a caller learns of a finished line from enter
        // alone.
        EXPECT_EQ(editor.key(static_cast<std::uint8_t>(key), display),
                  handheld::LineEditor::Event::none);
    }
    EXPECT_EQ(editor.key('\r', display), handheld::LineEditor::Event::enter);
    // The finished line moves to entered, so it can still be read after text has become empty.
    EXPECT_STREQ(editor.entered(), "copy:1");
    EXPECT_STREQ(editor.text(), "");
    EXPECT_EQ(display.text, "copy:1\r\n");
}

TEST(LineEditor, EnterInInsertModeTurnsTheDisplayBackToReplace) {
    handheld::LineEditor editor;
    TextDisplay display;
    editor.key(0x1B, display);
    editor.key('Q', display);
    editor.key('x', display);
    editor.key('\r', display);
    // The order matters: the display returns to replace mode before the line break, so the next
    // line does not start in insert mode.
    EXPECT_EQ(display.text, "\x1bNx\x1bR\r\n");
    EXPECT_FALSE(editor.inserting());
}

TEST(LineEditor, KeepsAtMostOneRowOfCharacters) {
    handheld::LineEditor editor;
    TextDisplay display;
    // Five keys more than fit. The surplus must be neither stored nor echoed, or line and display
    // would disagree.
    for (int i = 0; i < handheld::LineEditor::capacity + 5; ++i) {
        editor.key('x', display);
    }
    EXPECT_EQ(editor.length(), handheld::LineEditor::capacity);
    EXPECT_EQ(display.text, std::string(handheld::LineEditor::capacity, 'x'));
    // Insert mode cannot push past the end either.
    editor.key(0x1B, display);
    // Home puts the cursor before the first character, where an accepted insertion would show at
    // once.
    editor.key('V', display);
    editor.key(0x1B, display);
    editor.key('Q', display);
    editor.key('y', display);
    // Had the full line taken the y, it would now stand at index 0.
    EXPECT_EQ(editor.text()[0], 'x');
}

TEST(LineEditor, CommandAndStatusCodesAreReported) {
    handheld::LineEditor editor;
    TextDisplay display;
    editor.key(0x1B, display);
    // The editor only reports these codes through its return value; acting on them is left to the
    // caller.
    EXPECT_EQ(editor.key('S', display), handheld::LineEditor::Event::listCommands);
    editor.key(0x1B, display);
    EXPECT_EQ(editor.key('T', display), handheld::LineEditor::Event::showStatus);
    // Neither code may leave a trace on the display, not even its letter.
    EXPECT_EQ(display.text, "");
}

}  // namespace
