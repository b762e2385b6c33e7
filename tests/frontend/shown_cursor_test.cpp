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
        {.startLine = 6, .endLine = 7, .shown = ShownCursor::underline},
        {.startLine = 7, .endLine = 7, .shown = ShownCursor::bar},
        {.startLine = 0, .endLine = 7, .shown = ShownCursor::block},
        {.startLine = 15, .endLine = 0, .shown = ShownCursor::hidden},
        {.startLine = 12, .endLine = 13, .shown = ShownCursor::underline},
        {.startLine = 13, .endLine = 13, .shown = ShownCursor::bar},
        {.startLine = 0, .endLine = 13, .shown = ShownCursor::block},
        {.startLine = 0x20, .endLine = 7, .shown = ShownCursor::hidden},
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

// A prompt or a pause waits for a key: the cursor is shown even where the
// screen has hidden it, in the shape it had; once the read has its key, the
// screen's own state counts again.
TEST(ShownCursor, AWaitingReadShowsAHiddenCursor) {
    auto host = cardlessMachine();
    host->screen().setCursorShape(15, 0);
    host->keyboard().setReadWaiting(true);
    EXPECT_EQ(frontend::shownCursor(host->devices()), ShownCursor::underline) << "BIOS screen";
    host->keyboard().setReadWaiting(false);
    EXPECT_EQ(frontend::shownCursor(host->devices()), ShownCursor::hidden);

    host->useTerminalScreen(true);
    for (const char c : std::string("\x1b*dL\x1b*dR")) {
        host->terminal().put(static_cast<std::uint8_t>(c));
    }
    host->keyboard().setReadWaiting(true);
    EXPECT_EQ(frontend::shownCursor(host->devices()), ShownCursor::bar) << "terminal screen";
    host->keyboard().setReadWaiting(false);
    EXPECT_EQ(frontend::shownCursor(host->devices()), ShownCursor::hidden);
}

struct ControlCase {
    ShownCursor shown;
    bool shapes;  // the terminal has Ss
    frontend::CursorControl control;
};

// With Ss the three visible shapes are three styles of a normal cursor;
// without it the block is the "very visible" cursor and the other two are the
// normal one. Hidden is hidden either way.
TEST(CursorControl, ShapesStayDistinctWhereTheTerminalCanShowThem) {
    const ControlCase cases[] = {
        {.shown = ShownCursor::hidden, .shapes = true, .control = {.visibility = 0, .style = -1}},
        {.shown = ShownCursor::block, .shapes = true, .control = {.visibility = 1, .style = 1}},
        {.shown = ShownCursor::underline, .shapes = true, .control = {.visibility = 1, .style = 3}},
        {.shown = ShownCursor::bar, .shapes = true, .control = {.visibility = 1, .style = 5}},
        {.shown = ShownCursor::hidden, .shapes = false, .control = {.visibility = 0, .style = -1}},
        {.shown = ShownCursor::block, .shapes = false, .control = {.visibility = 2, .style = -1}},
        {.shown = ShownCursor::underline,
         .shapes = false,
         .control = {.visibility = 1, .style = -1}},
        {.shown = ShownCursor::bar, .shapes = false, .control = {.visibility = 1, .style = -1}},
    };
    for (const ControlCase& c : cases) {
        const frontend::CursorControl got = frontend::cursorControl(c.shown, c.shapes);
        EXPECT_EQ(got.visibility, c.control.visibility)
            << static_cast<int>(c.shown) << (c.shapes ? " with Ss" : " without Ss");
        EXPECT_EQ(got.style, c.control.style)
            << static_cast<int>(c.shown) << (c.shapes ? " with Ss" : " without Ss");
    }
}

}  // namespace
