#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/fake_link.h"
#include "tests/support/temp_directory.h"
#include "wire/frame_trace.h"

namespace {

using wire::Frame;
using wire::TracedLink;

struct LineCase {
    Frame frame;
    const char* line;
};

TEST(FrameTrace, LinesNameEachFrame) {
    const LineCase cases[] = {
        {wire::commandFrame(0x23), "in  423 CMD LAD 3"},
        {wire::commandFrame(0x43), "in  443 CMD TAD 3"},
        {wire::commandFrame(0x3F), "in  43F CMD UNL"},
        {wire::commandFrame(0x5F), "in  45F CMD UNT"},
        {wire::commandFrame(0xA0), "in  4A0 CMD DDL 0"},
        {wire::commandFrame(0xC0), "in  4C0 CMD DDT 0"},
        {wire::commandFrame(0x89), "in  489 CMD PPE 9"},
        {wire::commandFrame(0x90), "in  490 CMD IFC"},
        {wire::commandFrame(0x00), "in  400 CMD NUL"},
        {wire::commandFrame(0x91), "in  491 CMD 91"},
        {wire::readyFrame(0x60), "in  560 RDY SDA"},
        {wire::readyFrame(0x85), "in  585 RDY AAD 5"},
        {wire::readyFrame(0xA2), "in  5A2 RDY AEP 2"},
        {wire::readyFrame(0x40), "in  540 RDY ETO"},
        {wire::readyFrame(0x7F), "in  57F RDY 7F"},
        {wire::dataFrame('A'), "in  041 DATA 41 'A'"},
        {wire::dataFrame(0x0D) | wire::endBit | wire::serviceRequestBit,
         "in  30D DATA 0D '.' END SRQ"},
        {wire::identifyFrame(0x00) | wire::serviceRequestBit, "in  700 IDY 00 SRQ"},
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
        TracedLink link(inner, path.c_str());
        EXPECT_TRUE(link.writing());
        inner.incoming = {wire::readyFrame(0x80)};
        Frame frame = 0;
        ASSERT_TRUE(link.receive(frame));
        EXPECT_FALSE(link.receive(frame));
        link.send(wire::readyFrame(0x81));
        // Readable while the link is still open, as after a kill.
        EXPECT_EQ(testsupport::readHostFile(path), "in  580 RDY AAD 0\nout 581 RDY AAD 1\n");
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
