#include "handheld/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/loop_fixture.h"

namespace {

using testsupport::PrintTo;

class TextDisplay : public handheld::Display {
  public:
    void show(std::uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
    using handheld::Display::show;
    std::string text;
};

struct EditCase {
    const char* name;
    std::string keys;  // as the PC sends them; "\x1b" starts a code
    std::string line;
    int cursor;
    std::string echo;  // the display bytes
};

class LineEditing : public testing::TestWithParam<EditCase> {};

TEST_P(LineEditing, ChangesTheLineAndEchoesTheChange) {
    const EditCase& c = GetParam();
    handheld::LineEditor editor;
    TextDisplay display;
    for (char key : c.keys) {
        editor.key(static_cast<std::uint8_t>(key), display);
    }
    EXPECT_EQ(editor.text(), c.line);
    EXPECT_EQ(editor.cursor(), c.cursor);
    EXPECT_EQ(display.text, c.echo);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditing,
    testing::Values(EditCase{"Characters", "abc", "abc", 3, "abc"},
                    EditCase{"LeftThenOverwrite",
                             "abc\x1b"
                             "D\x1b"
                             "DX",
                             "aXc", 2,
                             "abc\x1b"
                             "D\x1b"
                             "DX"},
                    EditCase{"InsertMode",
                             "abc\x1b"
                             "D\x1bQX",
                             "abXc", 3,
                             "abc\x1b"
                             "D\x1bNX"},
                    EditCase{"InsertModeOffAgain",
                             "ab\x1bQ\x1bQ\x1b"
                             "DX",
                             "aX", 2,
                             "ab\x1bN\x1bR\x1b"
                             "DX"},
                    EditCase{"HomeThenDelete", "abc\x1bV\x1bP", "bc", 0,
                             "abc\x1b"
                             "D\x1b"
                             "D\x1b"
                             "D\x1bP"},
                    EditCase{"EndAfterHome", "ab\x1bV\x1bU", "ab", 2,
                             "ab\x1b"
                             "D\x1b"
                             "D\x1b"
                             "C\x1b"
                             "C"},
                    EditCase{"BackspaceCode", "abc\x1b\x08", "ab", 2,
                             "abc\x1b"
                             "D\x1bP"},
                    EditCase{"PlainBackspace", "abc\x08", "ab", 2,
                             "abc\x1b"
                             "D\x1bP"},
                    EditCase{"BackspaceAtStartDoesNothing", "\x1b\x08", "", 0, ""},
                    EditCase{"DeleteToEnd",
                             "abcd\x1b"
                             "D\x1b"
                             "D\x1bK",
                             "ab", 2,
                             "abcd\x1b"
                             "D\x1b"
                             "D\x1bK"},
                    EditCase{"RightStopsAtTheEnd",
                             "a\x1b"
                             "C",
                             "a", 1, "a"},
                    EditCase{"LeftStopsAtTheStart", "\033D", "", 0, ""},
                    EditCase{"DeleteAtTheEndDoesNothing", "ab\x1bP", "ab", 2, "ab"},
                    EditCase{"AttentionAbandonsTheLine", "abc\x1b\x1b", "", 0, "abc\r\n"},
                    EditCase{"AttentionEndsInsertMode", "a\x1bQ\x1b\x1b", "", 0, "a\x1bN\x1bR\r\n"},
                    EditCase{"RecallTheLastLine",
                             "dir\r\x1b"
                             "A",
                             "dir", 3, "dir\r\n\x1bKdir"},
                    EditCase{"EmptyTheLine",
                             "ab\x1b"
                             "B",
                             "", 0,
                             "ab\x1b"
                             "D\x1b"
                             "D\x1bK"},
                    EditCase{"UnknownCodesAndControlsIgnored",
                             "a\x1bI\x1bh\x01\x1b"
                             "Fb",
                             "ab", 2, "ab"}),
    testsupport::ByName());

TEST(LineEditor, EnterGivesTheLineAndStartsAnEmptyOne) {
    handheld::LineEditor editor;
    TextDisplay display;
    for (char key : std::string("copy:1")) {
        EXPECT_EQ(editor.key(static_cast<std::uint8_t>(key), display),
                  handheld::LineEditor::Event::none);
    }
    EXPECT_EQ(editor.key('\r', display), handheld::LineEditor::Event::enter);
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
    EXPECT_EQ(display.text, "\x1bNx\x1bR\r\n");
    EXPECT_FALSE(editor.inserting());
}

TEST(LineEditor, KeepsAtMostOneRowOfCharacters) {
    handheld::LineEditor editor;
    TextDisplay display;
    for (int i = 0; i < handheld::LineEditor::capacity + 5; ++i) {
        editor.key('x', display);
    }
    EXPECT_EQ(editor.length(), handheld::LineEditor::capacity);
    EXPECT_EQ(display.text, std::string(handheld::LineEditor::capacity, 'x'));
    // Insert mode cannot push past the end either.
    editor.key(0x1B, display);
    editor.key('V', display);
    editor.key(0x1B, display);
    editor.key('Q', display);
    editor.key('y', display);
    EXPECT_EQ(editor.text()[0], 'x');
}

TEST(LineEditor, CommandAndStatusCodesAreReported) {
    handheld::LineEditor editor;
    TextDisplay display;
    editor.key(0x1B, display);
    EXPECT_EQ(editor.key('S', display), handheld::LineEditor::Event::listCommands);
    editor.key(0x1B, display);
    EXPECT_EQ(editor.key('T', display), handheld::LineEditor::Event::showStatus);
    EXPECT_EQ(display.text, "");
}

}  // namespace
