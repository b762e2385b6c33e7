// The PC as the handheld's display and keyboard, through the in-process loop.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/system_fixture.h"

namespace {

using machine::HostKey;

// Runs the handheld and the PC in one process and checks what the PC screen shows when the
// handheld writes or keys are typed. The tests feed text through the script or keys through the
// system, run the loop until a text appears or the handheld is idle, then compare whole rows. Each
// test gets a fresh system that SetUp has brought through loop setup; if that fails, the test body
// does not run.
class Display : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(system.runUntilSetUp()); }

    // The first row that starts with `prefix`, or "".
    std::string rowStarting(const std::string& prefix) const {
        for (int row = 0; row < machine::Screen::rows; ++row) {
            if (system.row(row).rfind(prefix, 0) == 0) {
                return system.row(row);
            }
        }
        return "";
    }

    bool runUntilShown(const std::string& text) {
        return system.runUntil([&] { return system.shows(text); }, "the screen shows " + text);
    }

    testsupport::System system;
};

TEST_F(Display, TheHandheldPromptsOnThePcScreen) {
    EXPECT_EQ(rowStarting(">"), ">") << system.screen();
}

TEST_F(Display, TextFromTheHandheldReachesTheScreen) {
    system.script().showText("Hello from the handheld\r\nsecond line");
    ASSERT_TRUE(runUntilShown("second line"));
    EXPECT_EQ(rowStarting(">"), ">Hello from the handheld");
    EXPECT_EQ(rowStarting("second"), "second line");
    // Nothing was held back: the next text follows at once on the same row.
    system.script().showText(" and on");
    ASSERT_TRUE(runUntilShown("second line and on"));
    EXPECT_EQ(rowStarting(">"), ">Hello from the handheld");
}

// The left steps act on text already shown: from the end of "abc", two steps reach "b", which X
// overwrites. In "long line" they reach the "n", and the clear leaves "long li". In "12345" they
// reach the 4, which is deleted. The literals are split because D is a hex digit and would
// otherwise extend the \x1b escape.
TEST_F(Display, DisplayCommandsActOnTheScreen) {
    // Left twice, overwrite; then delete a character and clear to the end.
    system.script().showText(
        "abc\x1b"
        "D\x1b"
        "DX\r\nlong line\x1b"
        "D\x1b"
        "D\x1bK\r\n12345\x1b"
        "D\x1b"
        "D\x1bP");
    ASSERT_TRUE(runUntilShown("long li"));
    // "long li" is already part of "long line", so the wait above can end before the later
    // commands have run.
    ASSERT_TRUE(system.runUntilHandheldIdle());
    EXPECT_EQ(rowStarting(">"), ">aXc");
    EXPECT_EQ(rowStarting("long"), "long li");
    EXPECT_EQ(rowStarting("123"), "1235");
}

TEST_F(Display, TypedKeysGoToTheHandheldWhichEchoesAndRunsThem) {
    system.type("dir\r");
    ASSERT_TRUE(runUntilShown("bytes free"));
    EXPECT_EQ(rowStarting(">dir"), ">dir");
    EXPECT_EQ(rowStarting("README"), "README     TEXT      1 blocks");
    EXPECT_EQ(rowStarting("HELLO"), "HELLO      BASIC     1 blocks");
    EXPECT_EQ(std::string(system.script().keysRead().data(),
                          system.script().keysRead().data() + system.script().keysRead().size()),
              "dir\r");
}

TEST_F(Display, EditingKeysEditTheHandheldsLine) {
    // "dirx", Left, Del: "dir". Then "dr", Left, Ins, "i": "dir" again.
    system.type("devsx");
    system.press(HostKey::left);
    system.press(HostKey::del);
    system.type("\r");
    ASSERT_TRUE(runUntilShown("PCIBM (display)"));
    // After Left the cursor is on the "r", so the inserted "i" goes before it. Return then runs
    // the whole line, although the cursor is not at its end.
    system.type("dr");
    system.press(HostKey::left);
    system.press(HostKey::insert);
    system.type("i\r");
    ASSERT_TRUE(runUntilShown("bytes free"));
    EXPECT_EQ(rowStarting(">devs"), ">devs");
    EXPECT_EQ(rowStarting(">dir"), ">dir");
}

TEST_F(Display, EscTwiceAbandonsTheLine) {
    system.type("dir\x1b\x1b");
    // Three letters and two escapes make 5 keys. Their count is awaited because an abandoned line
    // gives no new text to wait for.
    ASSERT_TRUE(system.runUntil([&] { return system.script().keysRead().size() == 5; },
                                "the keys are read"));
    ASSERT_TRUE(system.runUntilHandheldIdle());
    EXPECT_FALSE(system.shows("bytes free")) << system.screen();
    EXPECT_EQ(rowStarting(">dir"), ">dir");
    EXPECT_EQ(system.handheld().editor().length(), 0);
}

TEST_F(Display, TheCommandsKeyListsTheHandheldsCommands) {
    system.type("he");
    system.press(HostKey::f9);
    ASSERT_TRUE(runUntilShown("copyNAME to:N[:L]"));
    ASSERT_TRUE(system.runUntilHandheldIdle());
    // The line typed so far is shown again under the list.
    EXPECT_EQ(rowStarting(">he"), ">he");
    EXPECT_STREQ(system.handheld().editor().text(), "he");
}

TEST(TerminalDisplay, TheTerminalMachineShowsTheDisplayAndSendsItsKeys) {
    host::HostOptions options;
    options.machine = host::MachineKind::pcTerm;
    // The machine kind is chosen at construction, so this test builds its own system instead of
    // using the fixture.
    testsupport::System system({}, options);
    ASSERT_TRUE(system.runUntilSetUp());
    EXPECT_STREQ(system.handheld().deviceId(1), "PCTERM");
    system.type("devs\r");
    ASSERT_TRUE(
        system.runUntil([&] { return system.shows(" 1 PCTERM (display)"); }, "the device list"));
}

}  // namespace
