// The program allocates nothing once it has started: every allocation while
// it runs is counted, over a stretch with keys, display traffic and the loop
// protocol going on.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/program_state.h"
#include "frontend/headless_frontend.h"
#include "handheld/controller.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/allocation/allocation_counter.h"
#include "tests/support/handheld_script.h"
#include "tests/support/keys.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_directory.h"

namespace {

using testsupport::characterKey;

// Held beyond the test body, so that the compiler cannot leave out the
// allocation the counter must see.
std::unique_ptr<std::string> kept;

TEST(AllocationCounter, CountsWhatIsAllocatedWhileCounting) {
    allocationtest::startCounting();
    kept = std::make_unique<std::string>(64, 'x');
    const long counted = allocationtest::stopCounting();
    EXPECT_GE(counted, 1);
    kept = std::make_unique<std::string>(64, 'y');
    EXPECT_EQ(allocationtest::stopCounting(), counted) << "nothing is counted once stopped";
    kept.reset();
}

// Runs the program with `options` on the built-in loop through a stretch of
// keys, display text and polls, counting what it allocates.
void expectNothingAllocatedAfterStartUp(host::HostOptions options) {
    options.loop = host::LoopKind::simulated;
    host::Machine host(options, std::make_unique<frontend::HeadlessFrontend>(false));
    const platform::HostAttachment attachment(host);
    program::loadProgramState();
    const char* arguments[] = {"talvor"};
    program::startProgram(1, arguments);
    handheld::Controller& handheld = *host.simulatedHandheld();
    for (int pass = 0; pass < 20000 && !handheld.setUpComplete(); ++pass) {
        program::mainLoopPass();
    }
    ASSERT_TRUE(handheld.pcFound());
    testsupport::HandheldScript script(handheld);

    allocationtest::startCounting();
    for (char c : std::string_view("help\r")) {
        host.keyboard().press(characterKey(c));
        for (int pass = 0; pass < 2000; ++pass) {
            program::mainLoopPass();
        }
    }
    script.showText("display text from the handheld\r\n");
    for (int pass = 0; pass < 20000; ++pass) {
        program::mainLoopPass();
    }
    EXPECT_EQ(allocationtest::stopCounting(), 0);
    // The stretch did the work: the handheld answered the typed command and
    // its text reached the screen.
    bool shown = false;
    for (int row = 0; row < machine::Screen::rows; ++row) {
        const std::string text = testsupport::rowText(host.screen(), row);
        shown = shown || text.find("display text from the handheld") != std::string::npos;
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(loop::sendQueue.isEmpty()) << "the keys reached the handheld";
}

TEST(NoAllocation, AfterStartUpNothingIsAllocated) {
    expectNothingAllocatedAfterStartUp({});
}

// Every frame is written to the trace, and repeats are folded, in place.
TEST(NoAllocation, AfterStartUpATracedLoopAllocatesNothing) {
    const testsupport::TempDirectory directory{testsupport::StayPut{}};
    host::HostOptions options;
    const std::string trace = (directory.path / "frames.txt").string();
    std::snprintf(options.tracePath, sizeof options.tracePath, "%s", trace.c_str());
    expectNothingAllocatedAfterStartUp(options);
    EXPECT_NE(testsupport::readHostFile(trace).find(" rep "), std::string::npos)
        << "repeats were folded";
}

}  // namespace
