// The frame trace of the whole program on the built-in loop: what the
// simulated handheld and the PC exchange while the loop is idle.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "handheld/loop_procedures.h"
#include "tests/support/system_fixture.h"
#include "tests/support/temp_directory.h"
#include "tests/support/trace_expansion.h"

namespace {

using testsupport::TracedFrame;

TEST(LoopTrace, AnIdleLoopFoldsItsStatusPollsAndGivesBackEveryFrameSent) {
    constexpr int statusPolls = 30;
    const testsupport::TempDirectory traceDirectory{testsupport::StayPut{}};
    const std::filesystem::path trace = traceDirectory.path / "frames.txt";
    std::vector<wire::Frame> reachedHandheld;
    {
        host::HostOptions options;
        std::snprintf(options.tracePath, sizeof options.tracePath, "%s", trace.c_str());
        testsupport::System system({}, options);
        ASSERT_TRUE(system.runUntilSetUp());
        ASSERT_TRUE(system.runTurns(statusPolls * handheld::Timing{}.presenceCheck));
        const auto& received = system.script().framesReceived();
        ASSERT_LT(received.size(), received.capacity) << "every frame was kept";
        reachedHandheld.assign(received.data(), received.data() + received.size());
    }
    const std::string written = testsupport::readHostFile(trace);
    const std::vector<TracedFrame> frames = testsupport::expandTrace(written);
    std::vector<wire::Frame> sent;
    for (const TracedFrame& traced : frames) {
        if (!traced.in) {
            sent.push_back(traced.frame);
        }
    }
    EXPECT_EQ(sent, reachedHandheld);
    // The set-up and the first status poll in full, then a line or two.
    const std::size_t folded = written.find(" rep ");
    ASSERT_NE(folded, std::string::npos) << written;
    EXPECT_LE(written.size() - folded, 200u) << written;
}

}  // namespace
