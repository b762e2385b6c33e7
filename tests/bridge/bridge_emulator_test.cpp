// The emulated bridge and the PC's serial link, joined by a pseudo-terminal,
// with a scripted loop behind the bridge.
#include "bridge/bridge_emulator.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_link.h"
#include "tests/support/temp_directory.h"
#include "wire/serial_link.h"

namespace {

using wire::Frame;
using wire::bridge::ByteForm;

// A limit for one wait, not for a whole test; it is looked at between rounds, so a slow step can
// overrun it.
constexpr auto patience = std::chrono::seconds(5);

// The member order matters: the emulator refers to the loop, and the link needs the emulator's
// line path, so each is built after what it uses and destroyed before it.
struct Pair {
    testsupport::FakeLink loop;
    bridge::BridgeEmulator emulator;
    wire::SerialLink link;

    Pair(int bridgeBaud, ByteForm form, int linkBaud)
        : emulator(loop, {.baud = bridgeBaud, .form = form, .linkPath = ""}),
          link(settingsFor(emulator.linePath(), linkBaud)) {}

    static wire::SerialLink::Settings settingsFor(const char* device, int baud) {
        wire::SerialLink::Settings settings;
        settings.device = device;
        settings.baud = baud;
        settings.answerWait_ms = 1000;
        return settings;
    }

    // Both ends take turns until `done` holds or patience runs out; the PC's
    // end passes on every frame it is handed, as a device that is not
    // addressed does.
    bool run(const std::function<bool()>& done, std::vector<Frame>* seen = nullptr) {
        // The condition is tested before the first round, so a wait that is already met takes no
        // step at all.
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            emulator.step();
            link.idle();
            Frame frame = 0;
            while (link.receive(frame)) {
                if (seen != nullptr) {
                    seen->push_back(frame);
                }
                // Without this the frames would stop at the PC and loop.sent would not fill up,
                // which the tests wait for.
                link.send(frame);
            }
            // With no descriptors to watch, this is just a pause of one millisecond between
            // rounds.
            poll(nullptr, 0, 1);
        }
        return true;
    }
};

// The loop's frames are queued only once the link is up, so the start commands are over before
// relaying begins. An identify frame sits in the middle of the list to show that it is neither
// swallowed nor moved.
TEST(BridgeEmulator, TakesBothStartCommandsAndRelaysTheLoopsFramesInOrder) {
    Pair pair(230400, ByteForm::sevenBit, 230400);
    ASSERT_TRUE(pair.run([&] { return pair.link.up(); }));
    EXPECT_TRUE(pair.emulator.started());
    EXPECT_TRUE(pair.emulator.identifyPassed());

    const std::vector<Frame> frames = {0x041, 0x042, 0x2FF, wire::identifyFrame(0), 0x7FF};
    pair.loop.incoming.assign(frames.begin(), frames.end());
    std::vector<Frame> seen;
    ASSERT_TRUE(pair.run([&] { return pair.loop.sent.size() == frames.size(); }, &seen));
    EXPECT_EQ(pair.loop.sent, frames);
    EXPECT_EQ(seen, frames) << "identify frames reach the PC too";
}

// Three frames go in and three come back to the loop, but only two of them made the trip through
// the PC. Both views must still show the same order.
TEST(BridgeEmulator, AnswersTheRfcAfterACommandWhileThePcSeesItAsUsual) {
    Pair pair(115200, ByteForm::eightBit, 115200);
    ASSERT_TRUE(pair.run([&] { return pair.link.up(); }));
    const Frame lad1 = wire::commandFrame(0x21);
    const Frame rfc = wire::readyFrame(wire::frames::RFC);
    pair.loop.incoming = {lad1, rfc, 0x041};
    std::vector<Frame> seen;
    ASSERT_TRUE(pair.run([&] { return pair.loop.sent.size() == 3; }, &seen));
    EXPECT_EQ(pair.loop.sent, (std::vector<Frame>{lad1, rfc, 0x041}));
    EXPECT_EQ(seen, (std::vector<Frame>{lad1, rfc, 0x041}));
    // The PC answered the command and the data frame; the RFC it saw was
    // implied, and the bridge answered the loop's own.
    EXPECT_EQ(pair.emulator.framesRelayed(), 2);
}

TEST(BridgeEmulator, IsFoundAtItsRateAndHearsNothingAtAnother) {
    // The link is given rate 0 here, so it has to find the bridge's 9600 by itself; baud() then
    // tells what it settled on.
    Pair pair(9600, ByteForm::sevenBit, 0);
    ASSERT_TRUE(pair.run([&] { return pair.link.up(); }));
    EXPECT_EQ(pair.link.baud(), 9600);
    pair.loop.incoming = {0x055};
    ASSERT_TRUE(pair.run([&] { return pair.loop.sent.size() == 1; }));
    EXPECT_EQ(pair.loop.sent.front(), 0x055);
}

TEST(BridgeEmulator, AHungUpLineIsFoundAgainOnceItReturns) {
    testsupport::TempDirectory directory{testsupport::StayPut{}};
    const std::string name = (directory.path / "ttyBRIDGE").string();
    testsupport::FakeLink loop;
    // The link opens the name in linkPath, not the emulator's linePath as in Pair, so its one
    // setting holds before the hang-up and after the reopening.
    bridge::BridgeEmulator emulator(
        loop, {.baud = 230400, .form = ByteForm::sevenBit, .linkPath = name.c_str()});
    wire::SerialLink::Settings settings = Pair::settingsFor(name.c_str(), 230400);
    // A short retry leaves room for many attempts within the five seconds of patience.
    settings.retry_ms = 100;
    wire::SerialLink link(settings);
    const auto run = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < until) {
            emulator.step();
            link.idle();
            Frame frame = 0;
            while (link.receive(frame)) {
                link.send(frame);
            }
            poll(nullptr, 0, 1);
        }
        // Asked once more after the loop, so a condition met in the last round still counts.
        return done();
    };
    ASSERT_TRUE(run([&] { return link.up(); }));
    emulator.hangUp();
    // The loss must be seen before the line returns; otherwise the next wait could be met by the
    // old connection.
    ASSERT_TRUE(run([&] { return !link.up(); }));
    ASSERT_TRUE(emulator.reopen());
    ASSERT_TRUE(run([&] { return link.up(); }));
    loop.incoming = {0x041};
    ASSERT_TRUE(run([&] { return loop.sent.size() == 1; }));
}

}  // namespace
