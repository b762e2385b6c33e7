// The -f option through the whole program: its name line reaches the display
// log service, which then logs from the first character the handheld sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/program_state.h"
#include "handheld/controller.h"
#include "platform/dos_files.h"
#include "tests/support/system_fixture.h"
#include "tests/support/temp_directory.h"

namespace {

// Every display byte the handheld sends.
class DisplayRecord : public handheld::Observer {
  public:
    void keysRead(int, const std::uint8_t*, int) override {}
    // The bytes are kept exactly as sent, control characters included, so that the text can be
    // compared with the log file byte for byte.
    void displayed(std::uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
    void note(const char*) override {}

    std::string text;
};

TEST(LogOption, LogsTheDisplayFromTheFirstReceivedCharacter) {
    testsupport::System system({"-fdisplay.log"});
    DisplayRecord sent;
    // The observer is set before the system runs, so it also catches what the handheld displays
    // during set-up.
    system.handheld().setObserver(&sent);
    ASSERT_TRUE(system.runUntil([] { return core::state.logState == core::logActive; },
                                "the display log is open"));
    EXPECT_TRUE(system.shows("Display characters being logged to file display.log"));
    ASSERT_TRUE(system.runUntilSetUp());
    system.script().showText("logged line\r\n");
    ASSERT_TRUE(system.runUntil([&] { return system.shows("logged line"); }, "the text is shown"));
    // Waiting until the handheld is idle lets the last bytes arrive, so that the record and the
    // file cover the same stretch.
    ASSERT_TRUE(system.runUntilHandheldIdle());

    // The observer is a local object, so the handheld must let go of it before the test ends.
    system.handheld().setObserver(nullptr);
    EXPECT_NE(sent.text.find("logged line\r\n"), std::string::npos);
    // Equality is stricter than finding the line: a character lost before the log opened would
    // show up here.
    EXPECT_EQ(testsupport::readHostFile(system.directory() / "display.log"), sent.text);
}

// A bare -f still passes through the log service, which gets an empty name line. It must then
// switch the log off, hold no open file and create nothing in the directory.
TEST(LogOption, WithoutANameStartsNoLog) {
    testsupport::System system({"-f"});
    ASSERT_TRUE(system.runUntilSetUp());
    EXPECT_EQ(core::state.logState, core::logOff);
    EXPECT_EQ(core::state.openFile, platform::noFile);
    EXPECT_TRUE(system.shows("The PCIBM keyboard is active"));
    EXPECT_TRUE(std::filesystem::is_empty(system.directory()));
}

}  // namespace
