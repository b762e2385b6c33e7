/*
 * Checks the calls that move a given number of bytes over the loop and do not return until they
 * are done or a key aborts them. Port registers are scripted: R1 decides whether a poll finds a
 * frame, R2 supplies its byte. Since nothing else runs during such a call, a key press has to come
 * from inside the port reads, and counting those reads shows when the keyboard was looked at.
 * Bytes pass through the global send and receive queues, which the tests fill or empty directly.
 */
#include "loop/blocking_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/program_state.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "loop/loop_port.h"
#include "platform/dos_console.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_ports.h"

namespace {

constexpr platform::PortAddress base = 0x1700;
constexpr platform::PortAddress r1 = base + 1;
constexpr platform::PortAddress r2 = base + 2;
constexpr std::uint8_t dataReceived = 0x04;

// Counts service polls (each reads R1 twice) and presses a key after a given
// number of them. A transfer that never looks at the key again would wait for
// ever: past a bound the ports give up, and the test fails instead of hanging.
class KeyAfterPolls : public testsupport::RecordingPorts {
  public:
    // With 0 polls the key is there before the transfer starts. The count in in() is already 1 at
    // its first comparison, so it never matches 0 and the key is not pressed twice.
    KeyAfterPolls(machine::Keyboard& target, int polls) : keyboard(target), pressAfter(polls) {
        if (polls == 0) {
            press();
        }
    }

    std::uint8_t in(platform::PortAddress address) override {
        // The second R1 read of poll N presses the key, so a look right after poll N already finds
        // it.
        if (address == r1 && ++r1Reads == 2 * pressAfter) {
            press();
        }
        if (r1Reads > 2 * giveUpAfterPolls) {
            // This is no core::Abort, so the handlers and expectations for an abort do not take it
            // for one.
            throw std::runtime_error("the transfer did not see the key");
        }
        return RecordingPorts::in(address);
    }

    int servicePolls() const { return r1Reads / 2; }

  private:
    void press() { keyboard.press(machine::HostKey{machine::HostKey::character, 'q'}); }

    static constexpr int giveUpAfterPolls = 2000;
    machine::Keyboard& keyboard;
    int pressAfter;
    int r1Reads = 0;
};

class BlockingTransfer : public testing::Test {
  protected:
    void SetUp() override {
        machine = testsupport::attachCardlessMachine();
        program::loadProgramState();
        // Set after the program state is loaded, so that the load cannot replace it.
        loop::port.portMap = testsupport::cardPortMap(base);
    }

    machine::Keyboard& keyboard() { return machine.host->keyboard(); }

    testsupport::RecordedMachine machine;
};

// A waiting key aborts a transfer at its first look. The key still being there, with no port
// touched, shows that zero and negative counts return before either.
TEST_F(BlockingTransfer, NothingToTransferLooksAtNeitherKeyboardNorLoop) {
    testsupport::RecordingPorts ports;
    ports.attach();
    keyboard().press(machine::HostKey{machine::HostKey::character, 'k'});
    std::uint8_t buffer[1] = {};
    loop::readBytes(buffer, 0);
    loop::writeBytes(buffer, -5);
    loop::drainBytes(0);
    EXPECT_TRUE(ports.accesses().empty());
    EXPECT_FALSE(keyboard().empty());
}

struct KeyCase {
    const char* name;
    int pressAfterPolls;
    int pollsBeforeAbort;
};

class KeyAbort : public BlockingTransfer, public testing::WithParamInterface<KeyCase> {};

// The keyboard is looked at before the first poll and then every 200 polls.
TEST_P(KeyAbort, IsNoticedAtTheNextLookAndConsumed) {
    KeyAfterPolls ports(keyboard(), GetParam().pressAfterPolls);
    ports.setValue(r1, 0x00);
    ports.attach();
    try {
        // R1 reads 0x00, so no byte ever arrives and the key is the one way out.
        loop::drainBytes(100000);
        FAIL() << "the key did not abort the transfer";
    } catch (const core::Abort& abort) {
        EXPECT_EQ(abort.code, core::abortTransfer);
    }
    EXPECT_EQ(ports.servicePolls(), GetParam().pollsBeforeAbort);
    EXPECT_TRUE(keyboard().empty());
}

// A key pressed during poll 200 is seen by the look after that poll, while one pressed during poll
// 201 has missed it and waits for the look after poll 400.
INSTANTIATE_TEST_SUITE_P(Cadence, KeyAbort,
                         testing::Values(KeyCase{"BeforeTheFirstPoll", 0, 0},
                                         KeyCase{"AfterTheFirstPoll", 1, 200},
                                         KeyCase{"AtTheLastPollOfAnInterval", 200, 200},
                                         KeyCase{"JustAfterALook", 201, 400}),
                         testsupport::ByName{});

// On the terminal keyboard a key may send several bytes; the abort takes them
// all, and the next key stays whole.
TEST_F(BlockingTransfer, AbortConsumesTheWholeKeyOnTheTerminalKeyboard) {
    using machine::HostKey;
    machine.host->useTerminalScreen(true);
    testsupport::RecordingPorts ports;
    ports.setValue(r1, 0x00);
    ports.attach();
    for (const HostKey::Kind key : {HostKey::up, HostKey::pageDown, HostKey::f9}) {
        SCOPED_TRACE(static_cast<int>(key));
        keyboard().press(HostKey{key, 0});
        keyboard().press(HostKey{HostKey::character, 'z'});
        EXPECT_THROW(loop::drainBytes(10), core::Abort);
        EXPECT_EQ(platform::readKeyNoWait(), 'z') << "nothing of the aborting key is left";
        EXPECT_TRUE(keyboard().empty());
    }
}

TEST_F(BlockingTransfer, ReadAndWriteMoveTheBytesInOrderWhileServingTheLoop) {
    testsupport::RecordingPorts ports;
    ports.setValue(r1, 0x00);
    ports.attach();
    const std::uint8_t out[3] = {'a', 'b', 'c'};
    loop::writeBytes(out, 3);
    std::uint8_t byte = 0;
    // Nobody has made this device the talker, so serving the loop leaves the written bytes in the
    // send queue.
    for (std::uint8_t expected : out) {
        ASSERT_EQ(loop::sendQueue.get(byte), 1);
        EXPECT_EQ(byte, expected);
    }

    loop::receiveQueue.put('x');
    loop::receiveQueue.put('y');
    std::uint8_t in[2] = {};
    loop::readBytes(in, 2);
    EXPECT_EQ(in[0], 'x');
    EXPECT_EQ(in[1], 'y');
}

TEST_F(BlockingTransfer, WriteWaitsForRoomServingTheLoop) {
    // 1000 is a multiple of the 200 polls between looks, so the key is noticed at exactly that
    // poll, well under the bound of 2000.
    KeyAfterPolls ports(keyboard(), 1000);
    ports.setValue(r1, 0x00);
    ports.attach();
    for (int i = 0; i < loop::ByteQueue::capacity; ++i) {
        loop::sendQueue.put(0);
    }
    const std::uint8_t byte = 'z';
    EXPECT_THROW(loop::writeBytes(&byte, 1), core::Abort) << "waits until the key";
    EXPECT_EQ(ports.servicePolls(), 1000);
}

TEST_F(BlockingTransfer, DrainCountsBeyondSixteenBits) {
    testsupport::RecordingPorts ports;
    ports.setValue(r1, dataReceived);  // every poll brings one data byte
    ports.setValue(r2, 'd');
    ports.attach();
    // More than 32767: cut to a signed 16-bit number, 40000 would become -25536.
    constexpr std::int32_t count = 40000;
    loop::drainBytes(count);
    const auto& accesses = ports.accesses();
    // Each frame costs one read of R2, so an equal count shows that draining stops at the last
    // byte wanted and takes none beyond it.
    const auto frames =
        std::count(accesses.begin(), accesses.end(), testsupport::portRead(r2, 'd'));
    EXPECT_EQ(frames, count);
    EXPECT_TRUE(loop::receiveQueue.isEmpty());
}

}  // namespace
