/*
 * Checks the trace that TracedLink writes of the frames passing through it, above all how it folds
 * repeats. The fixture puts the link on a scripted inner link and a clock moved by hand; its
 * helpers build up from single frames to whole seconds of traffic and record each passing frame in
 * a list. Tests compare the written text exactly, or expand the folded trace and compare it with
 * that list. Runs are held back until they end, so most tests close the link before they read the
 * file. The last tests use formatLine() or a link of their own, without the fixture.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_link.h"
#include "tests/support/temp_directory.h"
#include "tests/support/trace_expansion.h"
#include "wire/frame_trace.h"

namespace {

using testsupport::TracedFrame;
using wire::Frame;
using wire::TracedLink;
namespace frames = wire::frames;

// A clock the test moves: microseconds.
std::int64_t fakeNow_us = 0;
// A plain function reading a global, since the link calls it without arguments. The value outlives
// a test; the fixture sets it anew for the next one.
std::int64_t fakeClock() {
    return fakeNow_us;
}

// A trace in a fresh directory, on a link whose frames the test scripts.
class Traced : public testing::Test {
  protected:
    std::string text() const { return testsupport::readHostFile(path); }
    // The whole trace, once the link is closed.
    std::string closedText() {
        link.reset();
        return text();
    }
    // A trace from the time of its first repeat line on; "" without one.
    static std::string fromFirstRepeat(const std::string& written) {
        // The time field fills 12 characters, as in "    1.020008", and the match begins at the
        // space right after it. Going back 12 from there lands on the start of the line.
        constexpr std::size_t timeWidth = 12;
        const std::size_t repeat = written.find(" rep ");
        return repeat == std::string::npos ? "" : written.substr(repeat - timeWidth);
    }
    // Queues the frame on the inner link and takes it through the traced one, with the clock set
    // first because the frame is stamped as it passes. A failed assertion leaves this helper
    // alone, so the frame is then missing from the record and the test goes on.
    void in(Frame frame, std::int64_t at_us) {
        fakeNow_us = base_us + at_us;
        inner.incoming.push_back(frame);
        Frame taken = 0;
        ASSERT_TRUE(link->receive(taken));
        passed.push_back({.in = true, .frame = frame});
    }
    void out(Frame frame, std::int64_t at_us) {
        fakeNow_us = base_us + at_us;
        link->send(frame);
        passed.push_back({.in = false, .frame = frame});
    }
    // The answer leaves 3 us after the poll came in, which is why the end times of runs in the
    // expected texts are 3 us past their last poll.
    void poll(std::int64_t at_us) {
        in(idlePoll, at_us);
        out(idlePoll, at_us + 3);
    }
    // Frames that come in and go on unchanged, 2 us apart from `at_us`, as
    // on a loop where the PC is the only device. Returns the time after.
    std::int64_t passOn(std::initializer_list<Frame> frames, std::int64_t at_us) {
        for (Frame frame : frames) {
            in(frame, at_us);
            out(frame, at_us + 1);
            at_us += 2;
        }
        return at_us;
    }
    // The handheld asks the PC's status, which answers `status`; `at_us` is
    // when it begins. Returns the time after it.
    std::int64_t statusPoll(std::int64_t at_us, std::uint8_t status = 0x00) {
        // Makes eight trace lines in 8 us. The SST is not passed on: the PC puts its status byte
        // in its place, gets that byte back from the loop and ends with ETO. A different status
        // changes the fourth and fifth lines and leaves the rest alike.
        in(wire::commandFrame(frames::TAD | 1), at_us);
        out(wire::commandFrame(frames::TAD | 1), at_us + 1);
        in(wire::readyFrame(frames::SST), at_us + 2);
        out(wire::dataFrame(status), at_us + 3);
        in(wire::dataFrame(status), at_us + 4);
        out(wire::readyFrame(frames::ETO), at_us + 5);
        return passOn({wire::commandFrame(frames::UNT)}, at_us + 6);
    }
    // Idle polls every 10 ms from `at_us`; returns the time of the next one.
    std::int64_t polls(int count, std::int64_t at_us) {
        // The time returned is one period past the last poll: two polls from 0 pass at 0 and
        // 10000, and the result is 20000.
        for (int i = 0; i < count; ++i) {
            poll(at_us);
            at_us += pollPeriod_us;
        }
        return at_us;
    }
    // The handheld's second: a status poll, then idle polls for the rest.
    std::int64_t statusSecond(std::int64_t at_us) {
        // Lasts 8 us + 10 ms + 99 * 10 ms = 1.000008 s, so successive seconds drift by 8 us and
        // begin at 1.000008, 2.000016 and so on. In the trace it is nine lines: eight frames and
        // one run of polls.
        return polls(pollsPerStatus, statusPoll(at_us) + pollPeriod_us);
    }

    static constexpr std::int64_t pollPeriod_us = 10'000;
    static constexpr int pollsPerStatus = 99;

    static constexpr Frame idlePoll = wire::identifyFrame(0x00);
    // The trace begins at this time on the clock.
    const std::int64_t base_us = fakeNow_us = 5'000'000;
    // The order of these members matters. The clock is set above before the link reads it, and the
    // directory and path must exist before the link opens its file.
    const testsupport::TempDirectory directory{testsupport::StayPut{}};
    const std::string path = (directory.path / "trace").string();
    // Declared before the link that refers to it, so it is built first and destroyed last.
    testsupport::FakeLink inner;
    std::unique_ptr<TracedLink> link = std::make_unique<TracedLink>(inner, path.c_str(), fakeClock);
    // Every frame in and out, as it passed.
    std::vector<TracedFrame> passed;
};

TEST_F(Traced, EachLineCarriesItsTimeSinceTheStartToTheMicrosecond) {
    in(wire::commandFrame(0x90), 12);
    // The clock stands at 6234567 here; the trace shows it less the 5000000 it began at.
    out(wire::commandFrame(0x90), 1'234'567);
    EXPECT_EQ(text(),
              "    0.000012 in  490 CMD IFC\n"
              "    1.234567 out 490 CMD IFC\n");
}

TEST_F(Traced, ARunOfIdenticalIdlePollsIsOneLineWithItsCount) {
    // The polls come in at 1000, 2000 and so on to 500000, and the last answer leaves at 500003,
    // the end time expected below.
    for (int i = 0; i < 500; ++i) {
        poll(1000 + i * 1000);
    }
    EXPECT_EQ(text(), "") << "the run is written when it ends";
    in(wire::commandFrame(0x21), 600'000);
    EXPECT_EQ(text(),
              "    0.001000 i+o 600 IDY 00, idle poll 500 times to 0.500003\n"
              "    0.600000 in  421 CMD LAD 1\n");
}

TEST_F(Traced, APollAloneAndAChangedPollAreFramesAsAnyOther) {
    poll(10);
    // This poll goes out with the service request bit added, so in and out differ and neither may
    // be folded into a run. The poll before it stands alone, and a run needs at least two.
    in(idlePoll, 20);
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
    for (int i = 0; i < 60 * pollsPerSecond; ++i) {
        // Widened before multiplying: i reaches 35999, and times a million that is beyond 32 bits.
        poll(std::int64_t{i} * 1'000'000 / pollsPerSecond);
    }
    link.reset();
    const std::string written = text();
    EXPECT_LT(written.size(), 1024u) << written;
    // At 600 polls a second, 6000 polls are ten seconds' worth, so even an unbroken run is written
    // from time to time and not only at its end.
    EXPECT_NE(written.find("idle poll 6000 times"), std::string::npos) << written;
}

TEST_F(Traced, APollStillOnItsWayInIsWrittenAtTheEnd) {
    poll(10);
    poll(20);
    // No answer follows, so closing the link must write both the finished run and this half of a
    // poll, in that order.
    in(idlePoll, 30);
    link.reset();
    EXPECT_EQ(text(),
              "    0.000010 i+o 600 IDY 00, idle poll 2 times to 0.000023\n"
              "    0.000030 in  600 IDY 00\n");
}

TEST_F(Traced, AnExchangeRepeatedBetweenIdlePollsIsWrittenOnceThenAsOneLineWithItsCount) {
    // These two polls form a run of their own ahead of the exchange, so the nine lines that later
    // repeat begin with the TAD.
    std::int64_t at = polls(2, 0);
    for (int second = 0; second < 4; ++second) {
        at = statusSecond(at);
    }
    EXPECT_EQ(text(),
              "    0.000000 i+o 600 IDY 00, idle poll 2 times to 0.010003\n"
              "    0.020000 in  441 CMD TAD 1\n"
              "    0.020001 out 441 CMD TAD 1\n"
              "    0.020002 in  561 RDY SST\n"
              "    0.020003 out 000 DATA 00 '.'\n"
              "    0.020004 in  000 DATA 00 '.'\n"
              "    0.020005 out 540 RDY ETO\n"
              "    0.020006 in  45F CMD UNT\n"
              "    0.020007 out 45F CMD UNT\n"
              "    0.030008 i+o 600 IDY 00, idle poll 99 times to 1.010011\n")
        << "the repeats are written when they end";
    // Any frame that does not fit the repeated exchange ends the run. The count covers the repeats
    // alone: four seconds passed, the first is written in full and three are counted.
    in(wire::commandFrame(frames::LAD | 1), at);
    EXPECT_EQ(fromFirstRepeat(text()),
              "    1.020008 rep 9 lines above, 3 times to 4.010035\n"
              "    4.020032 in  421 CMD LAD 1\n");
}

TEST_F(Traced, ARunOfRepeatsIsWrittenEveryTenSecondsEachLineNamingTheSameLines) {
    std::int64_t at = 0;
    for (int second = 0; second < 25; ++second) {
        at = statusSecond(at);
    }
    const std::string written = closedText();
    // The first second is in full and the other 24 split into 11 + 11 + 2. Eleven fits a limit of
    // ten seconds, as ten repeats span just 9.990083 s. The later lines still mean the nine full
    // lines, not the rep line directly above them.
    EXPECT_EQ(fromFirstRepeat(written),
              "    1.000008 rep 9 lines above, 11 times to 11.990099\n"
              "   12.000096 rep 9 lines above, 11 times to 22.990187\n"
              "   23.000184 rep 9 lines above, 2 times to 24.990203\n");
    EXPECT_EQ(testsupport::expandTrace(written), passed);
}

TEST_F(Traced, ARepeatThatTurnsOutDifferentIsWrittenInFullWithItsOwnTimes) {
    std::int64_t at = statusSecond(0);
    at = statusSecond(at);
    constexpr std::uint8_t keyWaiting = 0x40;
    // The first three frames match the known exchange and are held back as a possible repeat; the
    // fourth carries 40 instead of 00. All three must then be written after all, with the times at
    // which they passed.
    statusPoll(at, keyWaiting);
    const std::string written = closedText();
    EXPECT_EQ(fromFirstRepeat(written),
              "    1.000008 rep 9 lines above, 1 time to 1.990019\n"
              "    2.000016 in  441 CMD TAD 1\n"
              "    2.000017 out 441 CMD TAD 1\n"
              "    2.000018 in  561 RDY SST\n"
              "    2.000019 out 040 DATA 40 '@'\n"
              "    2.000020 in  040 DATA 40 '@'\n"
              "    2.000021 out 540 RDY ETO\n"
              "    2.000022 in  45F CMD UNT\n"
              "    2.000023 out 45F CMD UNT\n");
    EXPECT_EQ(testsupport::expandTrace(written), passed);
}

TEST_F(Traced, AnExchangeTooLongToHoldIsWrittenInFullEachTime) {
    // Display text with a line for each frame in and out beyond what an
    // exchange holds.
    std::int64_t at = 0;
    // Each round gives about exchangeCapacity lines for the characters alone, and the LAD and UNL
    // frames take it past the limit. The idle polls after it close the exchange, so that the
    // second round could count as a repeat if it had been held.
    for (int time = 0; time < 2; ++time) {
        at = passOn({wire::commandFrame(frames::LAD | 1)}, at);
        for (int character = 0; character < TracedLink::exchangeCapacity / 2; ++character) {
            at = passOn({wire::dataFrame('x')}, at);
        }
        at = polls(5, passOn({wire::commandFrame(frames::UNL)}, at));
    }
    // Two ordinary seconds afterwards show that folding resumes once an exchange has been too
    // long.
    at = statusSecond(at);
    statusSecond(at);
    const std::string written = closedText();
    const std::size_t first = written.find("in  421 CMD LAD 1");
    ASSERT_NE(first, std::string::npos) << written;
    EXPECT_NE(written.find("in  421 CMD LAD 1", first + 1), std::string::npos) << written;
    EXPECT_NE(written.find(" rep 9 lines above, 1 time to "), std::string::npos) << written;
    EXPECT_EQ(testsupport::expandTrace(written), passed);
}

TEST_F(Traced, AnIdleMinuteWithAStatusPollEverySecondAddsLessThanAKilobyte) {
    std::int64_t at = 0;
    for (int second = 0; second < 60; ++second) {
        at = statusSecond(at);
    }
    const std::string written = closedText();
    EXPECT_LT(written.size(), 1024u) << written;
    EXPECT_EQ(testsupport::expandTrace(written), passed);
}

// Loop traffic drawn at random from what a handheld and a PC exchange, with
// runs of idle polls of the lengths a handheld leaves between them.
TEST_F(Traced, EveryFrameComesBackFromTheFoldedTrace) {
    // Half the entries are 99, so that equal exchanges often follow each other and fold. The
    // others reach the edges: no poll between exchanges, one poll that is no run, and 1500 polls,
    // or 15 s, which outlast the ten-second limit.
    constexpr int pollCounts[] = {0, 1, 2, 99, 99, 99, 99, 99, 100, 1500};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const std::string seedPath = path + std::to_string(seed);
        // Set back before the link is made, since its trace counts from the time of its making.
        // The record is cleared as well, because each seed has a file of its own to compare with.
        fakeNow_us = base_us;
        link = std::make_unique<TracedLink>(inner, seedPath.c_str(), fakeClock);
        passed.clear();
        std::mt19937 random(seed);
        // Draws from 0 to limit - 1, so limit must be at least 1.
        auto below = [&random](int limit) {
            return std::uniform_int_distribution<int>(0, limit - 1)(random);
        };
        std::int64_t at = 0;
        for (int exchange = 0; exchange < 300; ++exchange) {
            // Draws 4 to 7 take the default, so about half the exchanges are the plain status poll
            // and repeats are common. The other cases break them up with another status, short
            // texts of two letters, a changed poll or a poll that gets no answer.
            switch (below(8)) {
                case 0:
                    at = statusPoll(at, below(2) == 0 ? 0x40 : 0x08);
                    break;
                case 1: {
                    at = passOn({wire::commandFrame(frames::LAD | 1)}, at);
                    const int length = below(2) == 0 ? 1 : below(40);
                    for (int character = 0; character < length; ++character) {
                        at = passOn({wire::dataFrame(static_cast<std::uint8_t>('a' + below(2)))},
                                    at);
                    }
                    at = passOn({wire::commandFrame(frames::UNL)}, at);
                    break;
                }
                case 2:
                    in(idlePoll, at);
                    out(idlePoll | wire::serviceRequestBit, at + 1);
                    at += 2;
                    break;
                case 3:
                    in(idlePoll, at);
                    at += 2;
                    break;
                default:
                    at = statusPoll(at);
            }
            at = polls(pollCounts[below(std::size(pollCounts))], at);
        }
        link.reset();
        const std::string written = testsupport::readHostFile(seedPath);
        // Without this, a trace that folded no exchange at all would also pass the comparison
        // below.
        EXPECT_NE(written.find(" rep "), std::string::npos) << "repeats folded";
        EXPECT_EQ(testsupport::expandTrace(written), passed);
    }
}

struct LineCase {
    Frame frame;
    const char* line;
};

TEST(FrameTrace, LinesNameEachFrame) {
    // The three hex digits are the whole frame: a DATA byte 0D with the end bit (200) and the
    // service request bit (100) reads 30D. Addressed commands show their number, so 23 is LAD 3,
    // but 3F and 5F have names of their own. Codes without a name, such as command 91, appear as
    // hex, and unprintable data as a dot.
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
        // Made without a clock argument, so the times are not known here and the checks below look
        // for the text after them.
        TracedLink link(inner, path.c_str());
        EXPECT_TRUE(link.writing());
        inner.incoming = {wire::readyFrame(0x80)};
        Frame frame = 0;
        ASSERT_TRUE(link.receive(frame));
        // The script held one frame; with none left the traced link reports that just as the inner
        // one does.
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
    // Frames received are not sent on by the link itself; the one passed to send() is all that
    // reaches the inner link.
    EXPECT_EQ(inner.sent, std::vector<Frame>{wire::readyFrame(0x81)});
}

TEST(FrameTrace, UnwritableFilePassesFramesOnAndSaysSo) {
    testsupport::FakeLink inner;
    // The directory does not exist, so opening fails with ENOENT. The link still works: the error
    // is kept for openError(), frames go through as before, and describe() adds a note to the
    // inner link's text.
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
