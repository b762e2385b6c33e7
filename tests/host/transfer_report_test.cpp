/*
 * Checks how the host words a file transfer's progress and when it hands that wording out. One
 * table feeds fixed figures straight to describeProgress. The timed tests drive the shared
 * transfer progress through begin, total, add and end, then call update with a clock they make up,
 * so no real time passes. Update's result tells whether the status text changed, while the less
 * frequent lines reach a front end that collects them.
 */
#include "host/transfer_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_state.h"
#include "program/program_load.h"
#include "tests/support/case_names.h"
#include "tests/support/recording_frontend.h"

namespace {

using testsupport::PrintTo;
using transfer::Direction;
using transfer::Outcome;

// One moment of a transfer and the exact text for it. A total of 0 stands for the time before the
// header, when the size is not known: a running transfer then reads as waiting, and a failed one
// gives no byte counts.
struct DescribeCase {
    const char* name;
    Direction direction;
    Outcome outcome;
    std::int32_t done;
    std::int32_t total;
    std::uint32_t elapsed_ms;
    const char* text;
};

class Describing : public testing::TestWithParam<DescribeCase> {};

TEST_P(Describing, NamesDirectionNameBytesPercentRateAndTimeLeft) {
    const DescribeCase& c = GetParam();
    transfer::Progress progress;
    progress.direction = c.direction;
    progress.outcome = c.outcome;
    progress.bytesDone = c.done;
    progress.bytesTotal = c.total;
    std::snprintf(progress.name, sizeof progress.name, "%s", "BIG.TXT");
    char text[host::TransferReport::textSize];
    host::describeProgress(progress, c.elapsed_ms, text, sizeof text);
    EXPECT_EQ(std::string(text), c.text);
}

// A KB is 1024 bytes: Running moved 25600 bytes in 1250 ms, which is 20480 a second or 20.0 KB/s,
// and the 76832 bytes left need 3.75 s, shown as 4. Percentages are cut, not rounded: 25600 of
// 102432 is 24.99 and reads 24%. With nothing moved yet no time left can be worked out, so it is
// omitted.
INSTANTIATE_TEST_SUITE_P(
    Progress, Describing,
    testing::Values(
        DescribeCase{.name = "BeforeTheHeader",
                     .direction = Direction::upload,
                     .outcome = Outcome::running,
                     .done = 0,
                     .total = 0,
                     .elapsed_ms = 300,
                     .text = "upload BIG.TXT: waiting for the handheld"},
        DescribeCase{.name = "Running",
                     .direction = Direction::download,
                     .outcome = Outcome::running,
                     .done = 25600,
                     .total = 102432,
                     .elapsed_ms = 1250,
                     .text = "download BIG.TXT: 25600 of 102432 bytes (24%), 20.0 KB/s, 4 s left"},
        DescribeCase{.name = "RunningWithNothingMovedYet",
                     .direction = Direction::download,
                     .outcome = Outcome::running,
                     .done = 0,
                     .total = 288,
                     .elapsed_ms = 0,
                     .text = "download BIG.TXT: 0 of 288 bytes (0%), 0.0 KB/s"},
        DescribeCase{.name = "Completed",
                     .direction = Direction::upload,
                     .outcome = Outcome::completed,
                     .done = 102432,
                     .total = 102432,
                     .elapsed_ms = 5000,
                     .text = "upload BIG.TXT: 102432 bytes in 5.0 s (20.0 KB/s), done"},
        DescribeCase{.name = "FailedOnTheWay",
                     .direction = Direction::upload,
                     .outcome = Outcome::failed,
                     .done = 512,
                     .total = 2080,
                     .elapsed_ms = 900,
                     .text = "upload BIG.TXT: 512 of 2080 bytes (24%), failed"},
        DescribeCase{.name = "FailedBeforeTheHeader",
                     .direction = Direction::upload,
                     .outcome = Outcome::failed,
                     .done = 0,
                     .total = 0,
                     .elapsed_ms = 900,
                     .text = "upload BIG.TXT: failed"}),
    testsupport::ByName());

// Progress lines as a headless front end gets them.
class LineFrontend : public testsupport::RecordingFrontend {
  public:
    void progressLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

class Reporting : public testing::Test {
  protected:
    // The transfer functions take no object, so the tests share one progress; loading the program
    // state first keeps one test's transfer out of the next.
    Reporting() { program::loadProgramState(); }

    LineFrontend frontend;
    host::TransferReport report;
};

TEST_F(Reporting, StatusAtMostTenTimesASecondLinesOnceASecondAndAtTheEnd) {
    EXPECT_FALSE(report.update(0, frontend)) << "nothing before the first transfer";
    EXPECT_STREQ(report.statusText(), "");
    transfer::beginProgress(Direction::download, "BIG.TXT");
    transfer::setProgressTotal(100000);
    EXPECT_TRUE(report.update(1000, frontend));
    int changes = 0;
    for (std::uint32_t now = 1001; now <= 3500; ++now) {
        transfer::addProgress(10);
        changes += report.update(now, frontend) ? 1 : 0;
    }
    EXPECT_EQ(changes, 25) << "one change each 100 ms";
    EXPECT_EQ(frontend.lines.size(), 2u) << "one line a second";
    transfer::endProgress(Outcome::completed);
    // The end comes 1 ms after the loop's last look, so a result must not wait for the 100 ms or
    // the one-second limit.
    EXPECT_TRUE(report.update(3501, frontend));
    EXPECT_FALSE(report.update(3700, frontend)) << "the result stays";
    ASSERT_EQ(frontend.lines.size(), 3u);
    // Time runs from the first look at 1000, so 2501 ms read as 2.5 s. The bytes are the total,
    // though the loop added just 25000, and 100000 / 2.501 / 1024 gives 39.0.
    EXPECT_EQ(frontend.lines.back(), "download BIG.TXT: 100000 bytes in 2.5 s (39.0 KB/s), done");
    EXPECT_EQ(std::string(report.statusText()), frontend.lines.back());
    // The result leaves the status exactly resultShown_ms after the look that found it; its
    // leaving counts as a change but writes no line.
    EXPECT_FALSE(report.update(3501 + host::TransferReport::resultShown_ms - 1, frontend));
    EXPECT_TRUE(report.update(3501 + host::TransferReport::resultShown_ms, frontend));
    EXPECT_STREQ(report.statusText(), "") << "the status line is the loop's again";
    EXPECT_EQ(frontend.lines.size(), 3u);
}

// No look falls between begin and end, so update meets both transfers already failed. It must
// still tell B from A, 10 ms later.
TEST_F(Reporting, ATransferThatEndedBetweenTwoLooksStillGetsItsFinalLine) {
    transfer::beginProgress(Direction::upload, "A");
    transfer::endProgress(Outcome::failed);
    EXPECT_TRUE(report.update(10, frontend));
    transfer::beginProgress(Direction::upload, "B");
    transfer::endProgress(Outcome::failed);
    EXPECT_TRUE(report.update(20, frontend));
    EXPECT_EQ(frontend.lines, (std::vector<std::string>{"upload A: failed", "upload B: failed"}));
}

}  // namespace
