/*
 * Checks that machine::shownCursor reports the right cursor for both kinds of screen a machine can
 * show. One test sets start and end scan lines on the BIOS screen; the other switches to the
 * terminal screen and sends it escape sequences. Both build their machine with the loop set to
 * none and a recording frontend.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/curses_frontend.h"
#include "machine/machine.h"
#include "tests/support/recording_frontend.h"

namespace {

using machine::ShownCursor;

std::unique_ptr<machine::Machine> cardlessMachine() {
    machine::HostOptions options;
    options.loop = machine::LoopKind::none;
    return std::make_unique<machine::Machine>(options,
                                              std::make_unique<testsupport::RecordingFrontend>());
}

struct BiosShapeCase {
    int startLine;
    int endLine;
    ShownCursor shown;
};

// The four shapes of the display emulation, in both text modes, stay apart.
TEST(ShownCursor, BiosShapesStayDistinct) {
    auto host = cardlessMachine();
    // A start line past the end, as in 15-0, hides the cursor, and so does a start of 0x20. Ends 7
    // and 13 are the last lines of an 8-line and a 14-line cell.
    const BiosShapeCase cases[] = {
        {6, 7, ShownCursor::underline},   {7, 7, ShownCursor::bar},
        {0, 7, ShownCursor::block},       {15, 0, ShownCursor::hidden},
        {12, 13, ShownCursor::underline}, {13, 13, ShownCursor::bar},
        {0, 13, ShownCursor::block},      {0x20, 7, ShownCursor::hidden},
    };
    for (const BiosShapeCase& c : cases) {
        host->screen().setCursorShape(c.startLine, c.endLine);
        EXPECT_EQ(machine::shownCursor(*host), c.shown) << c.startLine << "-" << c.endLine;
    }
}

TEST(ShownCursor, TerminalShapesMatchTheBiosOnes) {
    auto host = cardlessMachine();
    host->useTerminalScreen(true);
    const auto put = [&](const std::string& bytes) {
        for (char c : bytes) {
            host->terminal().put(static_cast<std::uint8_t>(c));
        }
    };
    put("\x1b*dK");
    EXPECT_EQ(machine::shownCursor(*host), ShownCursor::block) << "replace";
    put("\x1b*dL");
    EXPECT_EQ(machine::shownCursor(*host), ShownCursor::bar) << "insert";
    put("\x1b*dR");
    EXPECT_EQ(machine::shownCursor(*host), ShownCursor::hidden);
    // This brings back visibility alone: the L sent before the hiding still decides the bar.
    put("\x1b*dQ");
    EXPECT_EQ(machine::shownCursor(*host), ShownCursor::bar) << "shown again, shape kept";
}

}  // namespace
