/*
 * Checks the text trace that a wrapper around a link writes of the frames passing through it. The
 * fixture's tests use a scripted inner link and a clock moved by hand, so whole lines can be
 * compared, times included. A run of idle polls is held back until it ends, which is why some
 * tests destroy the link before they read the file. The other tests format frames directly, or
 * check that calls reach the inner link even when the trace file cannot be opened.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/fake_link.h"
#include "tests/support/temp_directory.h"
#include "wire/frame_trace.h"

namespace {

using wire::Frame;
using wire::TracedLink;

// A clock the test moves: microseconds.
std::int64_t fakeNow_us = 0;
std::int64_t fakeClock() {
    return fakeNow_us;
}

// A trace in a fresh directory, on a link whose frames the test scripts.
class Traced : public testing::Test {
  protected:
    std::string text() const { return testsupport::readHostFile(path); }
    // Moves the clock before receiving, since the trace stamps a frame as it passes. A failed
    // ASSERT ends only this helper, not the test that called it.
    void in(Frame frame, std::int64_t at_us) {
        fakeNow_us = base_us + at_us;
        inner.incoming.push_back(frame);
        Frame taken = 0;
        ASSERT_TRUE(link->receive(taken));
    }
    void out(Frame frame, std::int64_t at_us) {
        fakeNow_us = base_us + at_us;
        link->send(frame);
    }
    // One whole idle poll: the frame comes in and goes out unchanged 3 microseconds later.
    void poll(std::int64_t at_us) {
        in(idlePoll, at_us);
        out(idlePoll, at_us + 3);
    }

    static constexpr Frame idlePoll = wire::identifyFrame(0x00);
    // The trace begins at this time on the clock.
    const std::int64_t base_us = fakeNow_us = 5'000'000;
    // The order of these members matters: the clock is set above before the link takes its start
    // time, and the path is ready before the link opens it. Destruction runs in reverse, so the
    // link goes before the inner link and the directory it uses.
    const testsupport::TempDirectory directory{testsupport::StayPut{}};
    const std::string path = (directory.path / "trace").string();
    testsupport::FakeLink inner;
    std::unique_ptr<TracedLink> link = std::make_unique<TracedLink>(inner, path.c_str(), fakeClock);
};

TEST_F(Traced, EachLineCarriesItsTimeSinceTheStartToTheMicrosecond) {
    in(wire::commandFrame(0x90), 12);
    out(wire::commandFrame(0x90), 1'234'567);
    EXPECT_EQ(text(),
              "    0.000012 in  490 CMD IFC\n"
              "    1.234567 out 490 CMD IFC\n");
}

TEST_F(Traced, ARunOfIdenticalIdlePollsIsOneLineWithItsCount) {
    // The last poll, i = 499, comes in at 500000 and goes out at 500003, which is the end time on
    // the line.
    for (int i = 0; i < 500; ++i) {
        poll(1000 + i * 1000);
    }
    EXPECT_EQ(text(), "") << "the run is written when it ends";
    // Any frame but the idle poll ends the run, so the run's line is written ahead of this one.
    in(wire::commandFrame(0x21), 600'000);
    EXPECT_EQ(text(),
              "    0.001000 i+o 600 IDY 00, idle poll 500 times to 0.500003\n"
              "    0.600000 in  421 CMD LAD 1\n");
}

TEST_F(Traced, APollAloneAndAChangedPollAreFramesAsAnyOther) {
    poll(10);
    in(idlePoll, 20);
    // The service request bit makes the answer differ from the frame that came in, so this pair
    // does not join the poll before it into a run.
    out(wire::identifyFrame(0x00) | wire::serviceRequestBit, 30);
    link.reset();
    EXPECT_EQ(text(),
              "    0.000010 in  600 IDY 00\n"
              "    0.000013 out 600 IDY 00\n"
              "    0.000020 in  600 IDY 00\n"
              "    0.000030 out 700 IDY 00 SRQ\n");
}

TEST_F(Traced, AnIdleMinuteAddsAFewLines) {
    constexpr int pollsPerSecond = 600;
    // At 600 polls a second, 6000 polls span ten seconds, so a run is cut off and written even
    // while the polls go on. The 36000 polls here fill about six lines, where one line a frame
    // would make 72000.
    for (int i = 0; i < 60 * pollsPerSecond; ++i) {
        poll(std::int64_t{i} * 1'000'000 / pollsPerSecond);
    }
    link.reset();
    const std::string written = text();
    EXPECT_LT(written.size(), 1024u) << written;
    EXPECT_NE(written.find("idle poll 6000 times"), std::string::npos) << written;
}

TEST_F(Traced, APollStillOnItsWayInIsWrittenAtTheEnd) {
    poll(10);
    poll(20);
    // Without its answer this poll is not counted: closing writes the run of 2 first, then this
    // frame on a line of its own.
    in(idlePoll, 30);
    link.reset();
    EXPECT_EQ(text(),
              "    0.000010 i+o 600 IDY 00, idle poll 2 times to 0.000023\n"
              "    0.000030 in  600 IDY 00\n");
}

struct LineCase {
    Frame frame;
    const char* line;
};

TEST(FrameTrace, LinesNameEachFrame) {
    // A code without a name falls back to its hexadecimal digits (0x91), and 0x3F and 0x5F print
    // as UNL and UNT, not as address 31. In the combined case 0x00D gains 0x200 and 0x100, hence
    // 30D, and its unprintable byte shows as a dot.
    const LineCase cases[] = {
        {.frame = wire::commandFrame(0x23), .line = "in  423 CMD LAD 3"},
        {.frame = wire::commandFrame(0x43), .line = "in  443 CMD TAD 3"},
        {.frame = wire::commandFrame(0x3F), .line = "in  43F CMD UNL"},
        {.frame = wire::commandFrame(0x5F), .line = "in  45F CMD UNT"},
        {.frame = wire::commandFrame(0xA0), .line = "in  4A0 CMD DDL 0"},
        {.frame = wire::commandFrame(0xC0), .line = "in  4C0 CMD DDT 0"},
        {.frame = wire::commandFrame(0x89), .line = "in  489 CMD PPE 9"},
        {.frame = wire::commandFrame(0x90), .line = "in  490 CMD IFC"},
        {.frame = wire::commandFrame(0x00), .line = "in  400 CMD NUL"},
        {.frame = wire::commandFrame(0x91), .line = "in  491 CMD 91"},
        {.frame = wire::readyFrame(0x60), .line = "in  560 RDY SDA"},
        {.frame = wire::readyFrame(0x85), .line = "in  585 RDY AAD 5"},
        {.frame = wire::readyFrame(0xA2), .line = "in  5A2 RDY AEP 2"},
        {.frame = wire::readyFrame(0x40), .line = "in  540 RDY ETO"},
        {.frame = wire::readyFrame(0x7F), .line = "in  57F RDY 7F"},
        {.frame = wire::dataFrame('A'), .line = "in  041 DATA 41 'A'"},
        {.frame = wire::dataFrame(0x0D) | wire::endBit | wire::serviceRequestBit,
         .line = "in  30D DATA 0D '.' END SRQ"},
        {.frame = wire::identifyFrame(0x00) | wire::serviceRequestBit,
         .line = "in  700 IDY 00 SRQ"},
    };
    for (const LineCase& lineCase : cases) {
        char line[96];
        TracedLink::formatLine("in", lineCase.frame, line, sizeof line);
        EXPECT_EQ(std::string(line), lineCase.line);
    }
}

TEST(FrameTrace, WritesEveryFrameInAndOutAsItPasses) {
    const testsupport::TempDirectory directory{testsupport::StayPut{}};
    const std::string path = (directory.path / "trace").string();
    testsupport::FakeLink inner;
    {
        // No clock is passed, so the times are not fixed and the checks below look only for the
        // rest of each line.
        TracedLink link(inner, path.c_str());
        EXPECT_TRUE(link.writing());
        inner.incoming = {wire::readyFrame(0x80)};
        Frame frame = 0;
        ASSERT_TRUE(link.receive(frame));
        EXPECT_FALSE(link.receive(frame));
        link.send(wire::readyFrame(0x81));
        // Readable while the link is still open, as after a kill.
        const std::string written = testsupport::readHostFile(path);
        EXPECT_NE(written.find(" in  580 RDY AAD 0\n"), std::string::npos) << written;
        EXPECT_NE(written.find(" out 581 RDY AAD 1\n"), std::string::npos) << written;
        link.idle();
        EXPECT_EQ(inner.idleCalls, 1);
        char text[64];
        link.describe(text, sizeof text);
        EXPECT_EQ(std::string(text), "fake loop");
    }
    EXPECT_EQ(inner.sent, std::vector<Frame>{wire::readyFrame(0x81)});
}

TEST(FrameTrace, UnwritableFilePassesFramesOnAndSaysSo) {
    testsupport::FakeLink inner;
    TracedLink link(inner, "/nonexistent-directory/trace");
    EXPECT_FALSE(link.writing());
    EXPECT_EQ(link.openError(), ENOENT);
    link.send(wire::dataFrame('x'));
    EXPECT_EQ(inner.sent, std::vector<Frame>{wire::dataFrame('x')});
    char text[96];
    link.describe(text, sizeof text);
    EXPECT_EQ(std::string(text), "fake loop, trace: cannot write");
}

}  // namespace
