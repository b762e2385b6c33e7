// Aborts raised deep inside a pass (a service waiting for its line, the frame
// handler inside the service poll, the display log) come back to the main
// loop with exactly the recovery of their code, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_files.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/case_names.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_console.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/recording_ports.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_directory.h"

namespace {

constexpr platform::PortAddress r1 = 0x1701;
constexpr platform::PortAddress r2 = 0x1702;
constexpr std::uint8_t commandReceived = 0x84;
constexpr std::uint8_t deviceClear = 0x14;

void put(loop::ByteQueue& queue, const std::string& bytes) {
    for (char c : bytes) {
        queue.put(static_cast<std::uint8_t>(c));
    }
}

class Recovery : public testing::Test {
  protected:
    void SetUp() override {
        testsupport::RecordedMachine built = testsupport::attachCardlessMachine();
        host = std::move(built.host);
        attachment = std::move(built.attachment);
        ports.setValue(0x1707, 0xFF);
        ports.setValue(r1, 0x01);
        ports.echoWrites(0x1706, 0x00);
        ports.setMemory(0x40, 0x12);
        ports.attach();
        program::loadProgramState();
        const char* arguments[] = {"talvor"};
        program::startProgram(1, arguments);
        ports.setValue(r1, 0x00);  // the loop is quiet from here on
    }

    // A state that every recovery must repair, and state it must keep.
    void makeBusy() {
        core::state.printer = platform::createFile((directory.path / "printer.out").c_str());
        core::state.openFile = platform::createFile((directory.path / "log.txt").c_str());
        ASSERT_NE(core::state.printer, platform::noFile);
        ASSERT_NE(core::state.openFile, platform::noFile);
        core::state.logState = core::logActive;
        put(loop::sendQueue, "keys");
        put(loop::replyQueue, "reply");
        loop::device.ownAddress = 3;
        loop::device.listener = 1;
        loop::device.talkerState = loop::idleTalker;
        loop::device.renSeen = 1;
    }

    void expectRepaired(std::uint8_t linkMode) {
        EXPECT_EQ(core::state.linkMode, linkMode);
        EXPECT_EQ(core::state.printer, platform::noFile);
        EXPECT_EQ(core::state.openFile, platform::noFile);
        EXPECT_EQ(core::state.logState, core::logOff);
        EXPECT_TRUE(loop::receiveQueue.isEmpty());
        EXPECT_TRUE(loop::sendQueue.isEmpty());
        EXPECT_FALSE(loop::replyQueue.isEmpty()) << "the reply queue is left as it is";
        EXPECT_EQ(loop::device.ownAddress, 3);
        EXPECT_EQ(loop::device.listener, 1);
        EXPECT_EQ(loop::device.talkerState, loop::idleTalker);
        EXPECT_EQ(loop::device.renSeen, 1);
        EXPECT_EQ(loop::port.serviceRequest, 1) << "set by the poll for the queued keys";
    }

    std::string messageLine() { return testsupport::trimmedRow(host->screen(), 0); }

    testsupport::TempDirectory directory{testsupport::StayPut{}};
    std::unique_ptr<host::Machine> host;
    std::unique_ptr<platform::HostAttachment> attachment;
    testsupport::RecordingPorts ports;
};

TEST_F(Recovery, KeyDuringAServiceEndsItWithTheTransferMessageEvenWhenRemote) {
    makeBusy();
    loop::device.remote = 1;
    core::state.linkMode = core::linkHostCommand;
    put(loop::receiveQueue, "dir");  // the command line has begun to arrive
    host->keyboard().press(machine::HostKey{machine::HostKey::character, 'x'});

    EXPECT_TRUE(program::mainLoopPass());

    EXPECT_EQ(messageLine(), "ERROR: Transfer Aborted");
    EXPECT_EQ(host->screen().cell(0, 0).attribute, 0x8F);
    expectRepaired(core::linkIdleLocal);
    EXPECT_TRUE(host->keyboard().empty()) << "the key is consumed";
    EXPECT_TRUE(std::filesystem::exists(directory.path / "printer.out"));
}

TEST_F(Recovery, FailedLogWriteEndsWithTheDiskMessage) {
    makeBusy();
    platform::closeFile(core::state.openFile);
    core::state.openFile = platform::createFile("/dev/full");
    ASSERT_NE(core::state.openFile, platform::noFile);
    put(loop::receiveQueue, "A");

    EXPECT_TRUE(program::mainLoopPass());

    EXPECT_EQ(messageLine(), "ERROR: Write to disk was not successful");
    expectRepaired(core::linkIdleLocal);
}

struct DeviceClearCase {
    const char* name;
    int remote;
    std::uint8_t linkModeAfter;
};

class DeviceClearRecovery : public Recovery, public testing::WithParamInterface<DeviceClearCase> {};

TEST_P(DeviceClearRecovery, FromInsideAWaitingServiceShowsNothing) {
    makeBusy();
    loop::device.remote = GetParam().remote;
    core::state.linkMode = core::linkHostCommand;
    put(loop::receiveQueue, "ab");
    ports.queueValues(r1, {commandReceived, commandReceived});
    ports.setValue(r2, deviceClear);

    EXPECT_TRUE(program::mainLoopPass());

    EXPECT_EQ(messageLine(), "");
    expectRepaired(GetParam().linkModeAfter);
    EXPECT_EQ(loop::device.remote, GetParam().remote);

    // The recovery ran once: the next pass is an ordinary one.
    ports.clearLog();
    EXPECT_TRUE(program::mainLoopPass());
    EXPECT_EQ(messageLine(), "");
    EXPECT_EQ(core::state.linkMode, GetParam().linkModeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteOrLocal, DeviceClearRecovery,
    testing::Values(
        DeviceClearCase{.name = "Remote", .remote = 1, .linkModeAfter = core::linkRemoteWaiting},
        DeviceClearCase{.name = "Local", .remote = 0, .linkModeAfter = core::linkIdleLocal}),
    testsupport::ByName());

TEST_F(Recovery, FullReceiveQueueSkipsTheServicePollUntilThereIsRoom) {
    testsupport::installRecordingConsole();  // its poll takes no display byte
    put(loop::receiveQueue, std::string(loop::ByteQueue::capacity, 'z'));
    ASSERT_TRUE(loop::receiveQueue.isFull());
    ports.clearLog();

    EXPECT_TRUE(program::mainLoopPass());
    EXPECT_TRUE(ports.accesses().empty()) << "no frame is taken while the queue is full";

    std::uint8_t byte = 0;
    loop::receiveQueue.get(byte);
    EXPECT_TRUE(program::mainLoopPass());
    EXPECT_FALSE(ports.accesses().empty());
}

}  // namespace
