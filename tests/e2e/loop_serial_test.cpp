// The loop through the USB serial bridge: talvor on the emulated bridge's
// line, talvor-handheld as the controller of the TCP loop behind it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "handheld/file_store.h"
#include "tests/e2e/loop_process.h"
#include "tests/support/system_fixture.h"

namespace {

using e2etest::Directory;
using e2etest::Process;

// Puts three programs in a ring: the PC program talks to the bridge over a serial line, and the
// bridge and the handheld are joined by two TCP connections. The test starts the bridge first,
// waits for its line, and then drives both ends through their standard input while it reads their
// output and the PC's directory. It runs once for each baud rate given to the bridge.
std::string endpoint(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

class SerialLoop : public testing::TestWithParam<const char*> {
  protected:
    // The processes are locals of the test body, so they have ended before these directories are
    // removed.
    Directory pcDirectory;
    Directory handheldDirectory;
    Directory lineDirectory;
};

TEST_P(SerialLoop, APcOnTheBridgeIsSetUpTypesShowsAndMovesFiles) {
    const auto ports = e2etest::freePorts(2);
    const std::string line = (lineDirectory.path / "ttyBRIDGE").string();
    // Bytes from the handheld enter the bridge at ports[0], and the bridge sends on to the
    // handheld at ports[1].
    Process bridge(e2etest::binary("talvor-bridge"),
                   {"--link=" + line, "--baud=" + std::string(GetParam()), "--eight-bit",
                    "--in=" + endpoint(ports[0]), "--out=" + endpoint(ports[1])},
                   lineDirectory.path);
    // The PC opens this link by its path, so the link must exist before the PC starts.
    ASSERT_TRUE(bridge.waitFor("line: " + line)) << bridge.output();
    // Without --baud the PC finds the bridge's rate itself.
    Process pc(e2etest::binary("talvor"), {"--loop=serial:" + line, "--headless"},
               pcDirectory.path);
    Process handheld(e2etest::binary("talvor-handheld"),
                     {"--in=" + std::to_string(ports[1]), "--out=" + endpoint(ports[0])},
                     handheldDirectory.path);
    ASSERT_TRUE(handheld.waitFor("note: loop: 1 device, PC at 1 (PCIBM)", 20000))
        << handheld.output() << pc.output();

    handheld.write("devs\n");
    ASSERT_TRUE(pc.waitFor(" 1 PCIBM (display)")) << pc.output();

    // A separate store in the test process supplies the expected bytes of HELLO.
    auto store = std::make_unique<handheld::FileStore>();
    store->reset();
    handheld.write("put HELLO\n");
    ASSERT_TRUE(e2etest::waitForFile(pcDirectory.path / "HELLO.BAS",
                                     testsupport::storedFile(*store, "HELLO")))
        << handheld.output() << pc.output();
    handheld.write("get HELLO.BAS\n");
    ASSERT_TRUE(handheld.waitFor("note: stored HELLO: BASIC, 1 blocks")) << handheld.output();

    pc.write("Z");
    EXPECT_TRUE(handheld.waitFor("keys: 1 Z")) << handheld.output();
}

INSTANTIATE_TEST_SUITE_P(Rates, SerialLoop, testing::Values("230400", "9600"),
                         [](const testing::TestParamInfo<const char*>& rate) {
                             // Gives names such as At9600.
                             return std::string("At") + rate.param;
                         });

}  // namespace
