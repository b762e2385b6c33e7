#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/curses_frontend.h"
#include "host/machine.h"
#include "tests/support/recording_frontend.h"

namespace {

using frontend::ShownCursor;

std::unique_ptr<host::Machine> cardlessMachine() {
    host::HostOptions options;
    options.loop = host::LoopKind::none;
    return std::make_unique<host::Machine>(options,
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
    const BiosShapeCase cases[] = {
        {6, 7, ShownCursor::underline},   {7, 7, ShownCursor::bar},
        {0, 7, ShownCursor::block},       {15, 0, ShownCursor::hidden},
        {12, 13, ShownCursor::underline}, {13, 13, ShownCursor::bar},
        {0, 13, ShownCursor::block},      {0x20, 7, ShownCursor::hidden},
    };
    for (const BiosShapeCase& c : cases) {
        host->screen().setCursorShape(c.startLine, c.endLine);
        EXPECT_EQ(frontend::shownCursor(host->devices()), c.shown)
            << c.startLine << "-" << c.endLine;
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
    EXPECT_EQ(frontend::shownCursor(host->devices()), ShownCursor::block) << "replace";
    put("\x1b*dL");
    EXPECT_EQ(frontend::shownCursor(host->devices()), ShownCursor::bar) << "insert";
    put("\x1b*dR");
    EXPECT_EQ(frontend::shownCursor(host->devices()), ShownCursor::hidden);
    put("\x1b*dQ");
    EXPECT_EQ(frontend::shownCursor(host->devices()), ShownCursor::bar)
        << "shown again, shape kept";
}

}  // namespace
