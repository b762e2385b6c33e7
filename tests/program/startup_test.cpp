#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_process.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/case_names.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/recording_ports.h"
#include "tests/support/screen_text.h"

namespace {

using host::LoopKind;
using host::MachineKind;

class StartUp : public testing::Test {
  protected:
    void build(LoopKind loop, MachineKind kind) {
        host::HostOptions options;
        options.loop = loop;
        options.machine = kind;
        testsupport::RecordedMachine built = testsupport::attachRecordedMachine(options);
        output = built.output;
        host = std::move(built.host);
        attachment = std::move(built.attachment);
        program::loadProgramState();
    }

    // Runs the start-up; the exit status when it ended the program, else -1.
    int start(std::vector<const char*> arguments) {
        arguments.insert(arguments.begin(), "talvor");
        try {
            program::startProgram(static_cast<int>(arguments.size()), arguments.data());
        } catch (const platform::ProgramExit& exit) {
            return exit.status;
        }
        return -1;
    }

    std::string screenRow(int row) { return testsupport::trimmedRow(host->screen(), row); }

    std::unique_ptr<host::Machine> host;

    std::unique_ptr<platform::HostAttachment> attachment;
    testsupport::RecordingFrontend* output = nullptr;
};

struct MissingCardCase {
    const char* name;
    LoopKind loop;
    MachineKind machine;
    std::vector<const char*> arguments;
    const char* address;
};

class MissingCard : public StartUp, public testing::WithParamInterface<MissingCardCase> {};

TEST_P(MissingCard, NamesTheAddressAndEndsWithStatusOne) {
    const MissingCardCase& c = GetParam();
    build(c.loop, c.machine);
    EXPECT_EQ(start(c.arguments), 1);
    const std::string message =
        std::string("ERROR: no TALVOR card at address ") + c.address + "\r\n";
    ASSERT_GE(output->text().size(), message.size());
    EXPECT_EQ(output->text().substr(output->text().size() - message.size()), message);
    EXPECT_EQ(output->text().find("TALVOR (on"), std::string::npos) << "no banner";
}

INSTANTIATE_TEST_SUITE_P(Machines, MissingCard,
                         testing::Values(MissingCardCase{.name = "NoCardIbm",
                                                         .loop = LoopKind::none,
                                                         .machine = MachineKind::pcIbm,
                                                         .arguments = {},
                                                         .address = "1700"},
                                         MissingCardCase{.name = "NoCardIbmMoved",
                                                         .loop = LoopKind::none,
                                                         .machine = MachineKind::pcIbm,
                                                         .arguments = {"-a3e0"},
                                                         .address = "3E0"},
                                         MissingCardCase{.name = "NoCardTerminal",
                                                         .loop = LoopKind::none,
                                                         .machine = MachineKind::pcTerm,
                                                         .arguments = {},
                                                         .address = "98"},
                                         MissingCardCase{.name = "NoCardTerminalOption",
                                                         .loop = LoopKind::none,
                                                         .machine = MachineKind::pcIbm,
                                                         .arguments = {"-t"},
                                                         .address = "98"},
                                         MissingCardCase{.name = "NoCardMiniIgnoresBase",
                                                         .loop = LoopKind::none,
                                                         .machine = MachineKind::pcMini,
                                                         .arguments = {"-a300"},
                                                         .address = "21"},
                                         MissingCardCase{.name = "CardElsewhere",
                                                         .loop = LoopKind::simulated,
                                                         .machine = MachineKind::pcIbm,
                                                         .arguments = {"-a300"},
                                                         .address = "300"}),
                         testsupport::ByName());

// With no card every port reads 0xFF: the card check passes and the
// presence test fails, before the screen is cleared.
TEST_F(StartUp, FailedPresenceTestLeavesTheScreenUncleared) {
    build(LoopKind::none, MachineKind::pcTerm);
    EXPECT_EQ(start({}), 1);
    EXPECT_EQ(output->text().find("\x1bh\x1bJ"), std::string::npos) << output->text();
    EXPECT_NE(output->text().find("ERROR: no TALVOR card at address 98\r\n"), std::string::npos);
}

TEST_F(StartUp, MiniFindsItsBuiltInInterfaceWhateverTheBaseOption) {
    build(LoopKind::simulated, MachineKind::pcMini);
    EXPECT_EQ(start({"-a300", "-t"}), -1);
    EXPECT_STREQ(core::identity.deviceId, "PCMINI");
    EXPECT_EQ(core::settings.terminalFlag, 1) << "the option keeps its value on the small machine";
}

TEST_F(StartUp, BannerStandsAtTheTopOfTheClearedScreen) {
    build(LoopKind::simulated, MachineKind::pcIbm);
    ASSERT_EQ(start({}), -1);
    EXPECT_EQ(screenRow(0), "TALVOR (on PCIBM) Ver. 1.1");
    EXPECT_EQ(screenRow(1), "");
    EXPECT_EQ(screenRow(2), "Press the F4 key for help. Press the F8 key to exit.");
    EXPECT_EQ(host->screen().cursorRow(), 3);
    EXPECT_EQ(host->screen().cursorColumn(), 0);
    EXPECT_EQ(output->text(),
              "TALVOR (on PCIBM) Ver. 1.1 \r\n\r\nPress the F4 key for help. Press the F8 key to "
              "exit.\r\n");
}

// Start-up resets the core and addressing state and empties the queues, but
// the loop address and the service request are the loop's, not the run's.
TEST_F(StartUp, ResetsItsOwnStateAndKeepsTheLoopAddress) {
    build(LoopKind::simulated, MachineKind::pcIbm);
    core::state.linkMode = core::linkDownload;
    core::state.exitFlag = 1;
    loop::device.renSeen = 1;
    loop::device.remote = 1;
    loop::device.listener = 1;
    loop::device.talkerState = loop::sendingReplyQueue;
    loop::device.ownAddress = 4;
    loop::port.serviceRequest = 1;
    for (loop::ByteQueue* queue : {&loop::receiveQueue, &loop::sendQueue, &loop::replyQueue}) {
        queue->put('q');
    }

    ASSERT_EQ(start({}), -1);

    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
    EXPECT_EQ(core::state.exitFlag, 0);
    EXPECT_EQ(loop::device.renSeen, 0);
    EXPECT_EQ(loop::device.remote, 0);
    EXPECT_EQ(loop::device.listener, 0);
    EXPECT_EQ(loop::device.talkerState, loop::notTalker);
    EXPECT_TRUE(loop::receiveQueue.isEmpty());
    EXPECT_TRUE(loop::sendQueue.isEmpty());
    EXPECT_TRUE(loop::replyQueue.isEmpty());
    EXPECT_EQ(loop::device.ownAddress, 4);
    EXPECT_EQ(loop::port.serviceRequest, 1);
}

TEST_F(StartUp, LogOptionPutsTheNameIntoTheReceiveQueueAfterItWasEmptied) {
    build(LoopKind::simulated, MachineKind::pcIbm);
    ASSERT_EQ(start({"-fdisplay.log"}), -1);
    std::string line;
    std::uint8_t byte = 0;
    while (loop::receiveQueue.get(byte)) {
        line.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(line, "display.log\n");
    EXPECT_EQ(core::state.logState, core::logNameAwaited);
}

TEST_F(StartUp, TouchesTheChipInItsFixedOrder) {
    build(LoopKind::none, MachineKind::pcIbm);
    testsupport::RecordingPorts ports;
    ports.setValue(0x1707, 0xFF);
    ports.setValue(0x1701, 0x01);
    ports.echoWrites(0x1706, 0x00);
    ports.setMemory(0x40, 0x12);
    ports.attach();
    ASSERT_EQ(start({}), -1);

    using testsupport::portRead;
    using testsupport::portWrite;
    const std::vector<testsupport::PortAccess> expected{
        portRead(0x8006, 0xFF),  portRead(0x8006, 0xFF),  // not the small machine
        portRead(0x1707, 0xFF),                           // card check
        portWrite(0x1700, 0x01),                          // reset
        portWrite(0x1707, 0x00), portWrite(0x1703, 0x00), portWrite(0x1704, 0x1F),
        portRead(0x1701, 0x01),  // presence test
        portWrite(0x1706, 0xFF), portRead(0x1706, 0xFF),  portWrite(0x1706, 0xAA),
        portRead(0x1706, 0xAA),  portWrite(0x1700, 0x00),  // release
    };
    EXPECT_EQ(ports.accesses(), expected);
}

}  // namespace
