// The chip under the program's own loop code: the service poll and the frame
// handlers, reached through the port bus, against a scripted controller.
#include <gtest/gtest.h>

#include <optional>

#include <vector>

#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "machine/chip.h"
#include "machine/port_bus.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/fake_link.h"
#include "tests/support/loop_fixture.h"

namespace {

using wire::commandFrame;
using wire::dataFrame;
using wire::Frame;
using wire::identifyFrame;
using wire::readyFrame;

// Closes the ring for the device's own data frames: what it originates as
// talker comes back, changed when a test says so. The controller may hold a
// data frame and send another frame first (`before`), or take it off the
// loop and send another in its place (`instead`).
class RingLink : public testsupport::FakeLink {
  public:
    void send(Frame frame) override {
        FakeLink::send(frame);
        if (!returnData || !wire::isData(frame)) {
            return;
        }
        ++dataFrames;
        if (dataFrames == interruptAt && instead) {
            incoming.push_back(*instead);
            return;
        }
        if (dataFrames == interruptAt && before) {
            incoming.push_back(*before);
        }
        incoming.push_back(static_cast<Frame>((frame ^ corruption) | requestOnTheWay));
    }
    bool returnData = false;
    Frame corruption = 0;
    // Another device on the way back asks for service.
    Frame requestOnTheWay = 0;
    int dataFrames = 0;
    int interruptAt = 0;  // the data frame, counted from 1, that is held
    std::optional<Frame> before;
    std::optional<Frame> instead;
};

class ChipUnderTheDevice : public testing::Test {
  protected:
    void SetUp() override {
        program::loadProgramState();
        loop::PortMap& map = loop::port.portMap;
        map.r0 = 0x1700;
        map.r1 = 0x1701;
        map.r2 = 0x1702;
        map.r3 = 0x1703;
        map.r4 = 0x1704;
        map.r7 = 0x1707;
        attachment.emplace(bus);
        loop::startChip();
        ASSERT_EQ(loop::cardPresent(), 1);
        loop::releaseChip();
    }

    // Offers the frames and polls until the chip has nothing more to do;
    // returns what went out meanwhile.
    std::vector<Frame> exchange(const std::vector<Frame>& frames, int polls = 16) {
        link.sent.clear();
        link.incoming.insert(link.incoming.end(), frames.begin(), frames.end());
        for (int i = 0; i < polls; ++i) {
            loop::servicePoll();
        }
        return link.sent;
    }

    void takeAddressZero() {
        ASSERT_EQ(exchange({readyFrame(0x80)}), std::vector<Frame>{readyFrame(0x81)});
    }

    std::vector<std::uint8_t> drain(loop::ByteQueue& queue) {
        std::vector<std::uint8_t> bytes;
        std::uint8_t byte = 0;
        while (queue.get(byte)) {
            bytes.push_back(byte);
        }
        return bytes;
    }

    RingLink link;
    machine::Chip chip{link};
    machine::PortBus bus{&chip, machine::BusLayout{}};
    std::optional<platform::PortAttachment> attachment;
};

TEST_F(ChipUnderTheDevice, AutoAddressIsTakenAndTheNextPassedOn) {
    takeAddressZero();
    EXPECT_EQ(chip.loopAddress(), 0);
    EXPECT_EQ(loop::device.ownAddress, 0);
    EXPECT_EQ(exchange({readyFrame(0x85)}), std::vector<Frame>{readyFrame(0x85)});
}

TEST_F(ChipUnderTheDevice, OnlyDataForTheListeningPcReachesTheReceiveQueue) {
    takeAddressZero();
    EXPECT_EQ(exchange({dataFrame('x')}), std::vector<Frame>{dataFrame('x')});
    EXPECT_EQ(
        exchange({commandFrame(0x20), dataFrame('H'), dataFrame('i') | wire::endBit}),
        (std::vector<Frame>{commandFrame(0x20), dataFrame('H'), dataFrame('i') | wire::endBit}));
    EXPECT_EQ(exchange({commandFrame(0x3F), dataFrame('y')}),
              (std::vector<Frame>{commandFrame(0x3F), dataFrame('y')}));
    EXPECT_EQ(drain(loop::receiveQueue), (std::vector<std::uint8_t>{'H', 'i'}));
}

TEST_F(ChipUnderTheDevice, FullReceiveQueueHoldsTheFrameUntilThereIsRoom) {
    takeAddressZero();
    exchange({commandFrame(0x20)});
    while (loop::receiveQueue.put('.')) {
    }
    EXPECT_TRUE(exchange({dataFrame('A'), dataFrame('B')}).empty());
    std::uint8_t byte = 0;
    loop::receiveQueue.get(byte);
    EXPECT_EQ(exchange({}), std::vector<Frame>{dataFrame('A')});
}

// While a transfer leaves the receive queue full, an interface clear from the
// controller still reaches the device and goes on; the data frame it gives up
// is dropped, and the frames behind the clear keep their order.
TEST_F(ChipUnderTheDevice, InterfaceClearGetsThroughWhileTheReceiveQueueIsFull) {
    takeAddressZero();
    exchange({commandFrame(0x20)});
    while (loop::receiveQueue.put('.')) {
    }
    const Frame clear = commandFrame(wire::frames::IFC);
    EXPECT_EQ(exchange({dataFrame('A'), clear, readyFrame(0x80)}),
              (std::vector<Frame>{clear, readyFrame(0x80)}));
    EXPECT_EQ(loop::device.listener, 0) << "the interface clear was handled";
    const std::vector<std::uint8_t> received = drain(loop::receiveQueue);
    EXPECT_EQ(received, std::vector<std::uint8_t>(loop::ByteQueue::capacity, '.'));
    EXPECT_TRUE(exchange({}).empty()) << "the data frame is gone";
}

// A data frame the device can take is never replaced: the clear behind it
// waits until it is answered.
TEST_F(ChipUnderTheDevice, InterfaceClearBehindDataWithRoomWaitsItsTurn) {
    takeAddressZero();
    exchange({commandFrame(0x20)});
    const Frame clear = commandFrame(wire::frames::IFC);
    EXPECT_EQ(exchange({dataFrame('A'), clear}), (std::vector<Frame>{dataFrame('A'), clear}));
    EXPECT_EQ(drain(loop::receiveQueue), std::vector<std::uint8_t>{'A'});
    EXPECT_EQ(loop::device.listener, 0);
}

TEST_F(ChipUnderTheDevice, TalkerAnswersStatusThenSendsItsQueueAndEnds) {
    takeAddressZero();
    link.returnData = true;
    loop::port.serviceRequest = 1;
    EXPECT_EQ(exchange({commandFrame(0x40)}), std::vector<Frame>{commandFrame(0x40)});
    // The status byte carries the service request, which the answer has
    // already taken off the frames.
    EXPECT_EQ(exchange({readyFrame(0x61)}),
              (std::vector<Frame>{dataFrame(0x40), readyFrame(0x40)}));
    EXPECT_EQ(loop::port.serviceRequest, 0);
    loop::sendQueue.put('o');
    loop::sendQueue.put('k');
    EXPECT_EQ(exchange({readyFrame(0x60)}),
              (std::vector<Frame>{dataFrame('o'), dataFrame('k'), readyFrame(0x40)}));
    EXPECT_EQ(loop::device.talkerState, loop::idleTalker);
}

TEST_F(ChipUnderTheDevice, FrameComingBackChangedEndsTheTransferWithEte) {
    takeAddressZero();
    link.returnData = true;
    link.corruption = 0x01;
    exchange({commandFrame(0x40)});
    loop::sendQueue.put('a');
    loop::sendQueue.put('b');
    EXPECT_EQ(exchange({readyFrame(0x60)}), (std::vector<Frame>{dataFrame('a'), readyFrame(0x41)}));
    EXPECT_EQ(drain(loop::sendQueue), std::vector<std::uint8_t>{'b'});
}

TEST_F(ChipUnderTheDevice, NrdInPlaceOfTheTalkersFrameGoesOnAndTheNextSdaContinues) {
    takeAddressZero();
    link.returnData = true;
    link.interruptAt = 2;
    link.instead = readyFrame(wire::frames::NRD);
    exchange({commandFrame(0x40)});
    for (char byte : {'a', 'b', 'c', 'd'}) {
        loop::sendQueue.put(static_cast<std::uint8_t>(byte));
    }
    EXPECT_EQ(exchange({readyFrame(wire::frames::SDA)}),
              (std::vector<Frame>{dataFrame('a'), dataFrame('b'), readyFrame(wire::frames::NRD)}));
    EXPECT_EQ(loop::device.talkerState, loop::idleTalker);
    EXPECT_TRUE(exchange({}).empty()) << "nothing more until the next SDA";
    EXPECT_EQ(exchange({readyFrame(wire::frames::SDA)}),
              (std::vector<Frame>{dataFrame('c'), dataFrame('d'), readyFrame(wire::frames::ETO)}));
}

TEST_F(ChipUnderTheDevice, IdentifyWhileTheControllerHoldsTheTalkersFrameChangesNothing) {
    takeAddressZero();
    link.returnData = true;
    link.interruptAt = 1;
    link.before = identifyFrame(wire::frames::IDY);
    exchange({commandFrame(0x40)});
    loop::sendQueue.put('a');
    loop::sendQueue.put('b');
    EXPECT_EQ(exchange({readyFrame(wire::frames::SDA)}),
              (std::vector<Frame>{dataFrame('a'), identifyFrame(wire::frames::IDY), dataFrame('b'),
                                  readyFrame(wire::frames::ETO)}));
    EXPECT_TRUE(loop::sendQueue.isEmpty());
}

TEST_F(ChipUnderTheDevice, TalkersDataFramesCarryAnotherDevicesServiceRequest) {
    takeAddressZero();
    link.returnData = true;
    link.requestOnTheWay = wire::serviceRequestBit;
    exchange({commandFrame(0x40)});
    loop::sendQueue.put('a');
    loop::sendQueue.put('b');
    loop::sendQueue.put('c');
    // The first frame goes out before the request is seen.
    EXPECT_EQ(exchange({readyFrame(wire::frames::SDA)}),
              (std::vector<Frame>{dataFrame('a'), dataFrame('b') | wire::serviceRequestBit,
                                  dataFrame('c') | wire::serviceRequestBit,
                                  readyFrame(wire::frames::ETO)}));
}

TEST_F(ChipUnderTheDevice, InterfaceClearGetsPastADataFrameTheFullQueueCannotTake) {
    takeAddressZero();
    exchange({commandFrame(0x20)});
    std::vector<Frame> data(loop::ByteQueue::capacity + 1, dataFrame('x'));
    EXPECT_EQ(exchange(data, 4 * static_cast<int>(data.size())).size(),
              static_cast<std::size_t>(loop::ByteQueue::capacity));
    EXPECT_TRUE(loop::receiveQueue.isFull());
    EXPECT_EQ(exchange({commandFrame(wire::frames::IFC)}),
              std::vector<Frame>{commandFrame(wire::frames::IFC)});
    EXPECT_EQ(loop::device.listener, 0);
    // The next device clear reaches the frame handler, which clears the screen.
    testsupport::RecordedMachine screen = testsupport::attachCardlessMachine();
    platform::PortAttachment chipPorts(bus);
    link.incoming.push_back(commandFrame(wire::frames::DCL));
    int code = 0;
    try {
        for (int i = 0; i < 16; ++i) {
            loop::servicePoll();
        }
    } catch (const core::Abort& abort) {
        code = abort.code;
    }
    EXPECT_EQ(code, core::abortDeviceClear);
    // And the loop can be set up again.
    loop::receiveQueue.reset();
    EXPECT_EQ(exchange({commandFrame(wire::frames::IFC), commandFrame(wire::frames::AAU),
                        readyFrame(wire::frames::AAD | 1)}),
              (std::vector<Frame>{commandFrame(wire::frames::IFC), commandFrame(wire::frames::AAU),
                                  readyFrame(wire::frames::AAD | 2)}));
}

TEST_F(ChipUnderTheDevice, InterfaceClearStopsTheTalkerAndGoesOnOnce) {
    takeAddressZero();
    exchange({commandFrame(0x40)});
    EXPECT_EQ(exchange({commandFrame(0x90)}), std::vector<Frame>{commandFrame(0x90)});
    EXPECT_EQ(loop::device.talkerState, loop::notTalker);
    // The event is gone: the next command is an ordinary frame.
    EXPECT_EQ(exchange({commandFrame(0x3F)}), std::vector<Frame>{commandFrame(0x3F)});
    EXPECT_EQ(chip.read(1) & 0x10, 0);
}

TEST_F(ChipUnderTheDevice, ParallelPollAnswersTheRequestOnIdentify) {
    takeAddressZero();
    loop::port.serviceRequest = 1;
    // PPE with sense 1 and bit 2, given while listening.
    exchange({commandFrame(0x20), commandFrame(0x8A), commandFrame(0x3F)});
    EXPECT_EQ(exchange({identifyFrame(0x00)}),
              std::vector<Frame>{identifyFrame(0x04) | wire::serviceRequestBit});
    loop::port.serviceRequest = 0;
    EXPECT_EQ(exchange({identifyFrame(0x00)}), std::vector<Frame>{identifyFrame(0x00)});
}

}  // namespace
