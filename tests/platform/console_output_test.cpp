/*
 * Checks that text written through the platform console calls lands both on the selected screen of
 * an attached machine and in the front end's recording. The fixture attaches a cardless machine
 * first; each test then selects a screen before it writes, and reads back screen rows and the
 * recorded text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/machine.h"
#include "platform/dos_console.h"
#include "platform/host.h"
#include "platform/screen_select.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/screen_text.h"

namespace {

class ConsoleOutputTest : public testing::Test {
  protected:
    ConsoleOutputTest() {
        testsupport::RecordedMachine built = testsupport::attachCardlessMachine();
        frontend = built.output;
        host = std::move(built.host);
        attachment = std::move(built.attachment);
    }

    template <typename Screen>
    static std::string row(const Screen& screen, int at, int width) {
        return testsupport::rowText(screen, at).substr(0, static_cast<std::size_t>(width));
    }

    std::unique_ptr<host::Machine> host;

    // Declared after host, so it is destroyed first, while the machine it was built with still
    // exists.
    std::unique_ptr<platform::HostAttachment> attachment;
    testsupport::RecordingFrontend* frontend = nullptr;
};

TEST_F(ConsoleOutputTest, ALineFeedGoesOutAsCarriageReturnAndLineFeed) {
    platform::useBiosScreen();
    platform::writeText("ab\ncd");
    platform::writeChar('\n');
    // Each line feed gains a carriage return, so the two writes give eight bytes, and the two line
    // ends leave the cursor at row 2, column 0.
    EXPECT_EQ(frontend->text(), "ab\r\ncd\r\n");
    EXPECT_EQ(row(host->screen(), 0, 3), "ab ");
    EXPECT_EQ(row(host->screen(), 1, 3), "cd ");
    EXPECT_EQ(host->screen().cursorRow(), 2);
    EXPECT_EQ(host->screen().cursorColumn(), 0);
}

TEST_F(ConsoleOutputTest, OutputGoesToTheActiveScreenOnly) {
    platform::useTerminalScreen();
    platform::writeText("term");
    platform::useBiosScreen();
    platform::writeText("bios");
    EXPECT_EQ(row(host->terminal(), 0, 4), "term");
    EXPECT_EQ(row(host->screen(), 0, 4), "bios");
    EXPECT_EQ(frontend->text(), "termbios");
}

TEST_F(ConsoleOutputTest, EveryByteReachesTheFrontEndUnchanged) {
    platform::useTerminalScreen();
    const std::string bytes = "\x1b&a0y0C\x7f\x80\xff";
    platform::writeText(bytes.c_str());
    EXPECT_EQ(frontend->text(), bytes);
}

}  // namespace
