#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/main_loop.h"
#include "core/program_state.h"
#include "loop/blocking_transfer.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_files.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_console.h"
#include "tests/support/recording_ports.h"
#include "tests/support/temp_directory.h"

namespace {

using platform::PortAddress;
using testsupport::ByName;
using testsupport::PortAccess;
using testsupport::portWrite;
using testsupport::PrintTo;
using testsupport::RecordedMessage;

constexpr PortAddress R0 = 0x1700;
constexpr PortAddress R1 = 0x1701;
constexpr PortAddress R2 = 0x1702;
constexpr PortAddress R3 = 0x1703;
constexpr PortAddress R4 = 0x1704;

// R1 statuses as the service poll passes them on: a received frame of each
// class.
constexpr std::uint8_t dataStatus = 0x04;
constexpr std::uint8_t commandStatus = 0x84;
constexpr std::uint8_t readyStatus = 0xA4;

const RecordedMessage localMode{0, "Local mode"};
const RecordedMessage keyboardActive{0, "The PCIBM keyboard is active"};

using Writes = std::vector<PortAccess>;

class LoopDevice : public testing::Test {
  protected:
    void SetUp() override {
        core::loadProgramState();
        testsupport::installRecordingConsole();
        std::snprintf(core::identity.deviceId, sizeof core::identity.deviceId, "PCIBM");
        loop::port.portMap = testsupport::cardPortMap(R0);
        ports.echoWrites(R0, 0x00);
        ports.echoWrites(R3, 0x00);
        ports.attach();
    }

    void TearDown() override {
        if (core::state.printer != platform::noFile) {
            platform::closeFile(core::state.printer);
        }
    }

    // Device clear and printer mode reach the console output and the printer,
    // so those tests need a machine behind the platform.
    void attachMachine() {
        hostMachine = testsupport::attachCardlessMachine((directory.path / "printer.out").string());
        output = hostMachine.output;
        ports.attach();
    }

    void setR0(std::uint8_t value) { ports.echoWrites(R0, value); }
    void setR3(std::uint8_t value) { ports.echoWrites(R3, value); }

    // Hands one received frame to the device; the writes it made.
    Writes frame(std::uint8_t status, std::uint8_t byte) {
        ports.queueValues(R2, {byte});
        ports.clearLog();
        loop::handleFrame(status);
        return ports.writes();
    }

    // Lets the talker send until it is idle again; the frames it sent, as
    // (class written to R1 before the byte, or -1, and the byte).
    std::vector<std::pair<int, int>> talkerFrames() {
        ports.clearLog();
        for (int poll = 0; poll < 300 && loop::device.talkerState >= loop::sendingSendQueue;
             ++poll) {
            loop::sendNextByte();
        }
        std::vector<std::pair<int, int>> frames;
        int frameClass = -1;
        for (const PortAccess& access : ports.writes()) {
            if (access.address == R1) {
                frameClass = access.value;
            } else if (access.address == R2) {
                frames.emplace_back(frameClass, access.value);
                frameClass = -1;
            }
        }
        return frames;
    }

    testsupport::RecordingPorts ports;
    testsupport::TempDirectory directory{testsupport::StayPut{}};
    testsupport::RecordedMachine hostMachine;
    testsupport::RecordingFrontend* output = nullptr;
};

std::vector<std::pair<int, int>> dataFrames(const std::string& bytes) {
    std::vector<std::pair<int, int>> frames;
    for (char c : bytes) {
        frames.emplace_back(0x00, static_cast<std::uint8_t>(c));
    }
    return frames;
}

const std::pair<int, int> etoFrame{0xA0, 0x40};

// --- Data frames

TEST_F(LoopDevice, DataFrameIsStoredAndPassedOn) {
    EXPECT_EQ(frame(dataStatus, 'a'), (Writes{portWrite(R2, 'a')}));
    // The other class bits do not matter while 0x80 is clear.
    EXPECT_EQ(frame(0x64, 'b'), (Writes{portWrite(R2, 'b')}));
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    ASSERT_TRUE(loop::receiveQueue.get(first));
    ASSERT_TRUE(loop::receiveQueue.get(second));
    EXPECT_EQ(first, 'a');
    EXPECT_EQ(second, 'b');
    EXPECT_TRUE(loop::receiveQueue.isEmpty());
    EXPECT_EQ(loop::device.lastFrameByte, 'b');
}

TEST_F(LoopDevice, DataFrameForAFullQueueIsNeitherStoredNorPassedOn) {
    for (int i = 0; i < loop::ByteQueue::capacity; ++i) {
        loop::receiveQueue.put(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(frame(dataStatus, 0xEE), Writes{});
    std::uint8_t byte = 0xFF;
    int count = 0;
    while (loop::receiveQueue.get(byte)) {
        EXPECT_EQ(byte, count) << "queue contents unchanged";
        ++count;
    }
    EXPECT_EQ(count, loop::ByteQueue::capacity);
}

// --- Listen and talk addresses

struct AddressingCase {
    const char* name;
    std::int16_t ownAddress;
    int listener;
    int talker;
    std::uint8_t r0;
    std::uint8_t byte;
    Writes writes;
    int listenerAfter;
    int talkerAfter;
};

class Addressing : public LoopDevice, public testing::WithParamInterface<AddressingCase> {};

TEST_P(Addressing, FollowsTheAddressCommands) {
    const AddressingCase& c = GetParam();
    loop::device.ownAddress = c.ownAddress;
    loop::device.listener = c.listener;
    loop::device.talkerState = c.talker;
    setR0(c.r0);
    EXPECT_EQ(frame(commandStatus, c.byte), c.writes);
    EXPECT_EQ(loop::device.listener, c.listenerAfter);
    EXPECT_EQ(loop::device.talkerState, c.talkerAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Addressing,
    testing::Values(
        AddressingCase{"OwnListen", 3, 0, 1, 0x20, 0x23, {portWrite(R0, 0x14)}, 1, 0},
        AddressingCase{"OwnListenAtZero", 0, 0, 0, 0x00, 0x20, {portWrite(R0, 0x14)}, 1, 0},
        AddressingCase{"OwnListenAtThirty", 30, 0, 0, 0x08, 0x3E, {portWrite(R0, 0x1C)}, 1, 0},
        AddressingCase{"Unlisten", 3, 1, 0, 0x14, 0x3F, {portWrite(R0, 0x04)}, 0, 0},
        AddressingCase{"UnlistenLeavesTheTalker", 3, 0, 1, 0x24, 0x3F, {portWrite(R0, 0x24)}, 0, 1},
        AddressingCase{
            "OtherListenKeepsListener", 3, 1, 0, 0x10, 0x25, {portWrite(R0, 0x14)}, 1, 0},
        AddressingCase{"OwnTalk", 3, 1, 0, 0x14, 0x43, {portWrite(R0, 0x24)}, 0, 1},
        AddressingCase{"OtherTalk", 3, 1, 2, 0x30, 0x45, {portWrite(R0, 0x14)}, 1, 0},
        AddressingCase{"Untalk", 3, 0, 3, 0x28, 0x5F, {portWrite(R0, 0x0C)}, 0, 0},
        AddressingCase{"NoAddressListen", -1, 0, 0, 0x00, 0x20, {portWrite(R0, 0x04)}, 0, 0},
        AddressingCase{"NoAddressListenHigh", -1, 0, 0, 0x00, 0x3E, {portWrite(R0, 0x04)}, 0, 0},
        AddressingCase{"NoAddressTalk", -1, 0, 1, 0x20, 0x5E, {portWrite(R0, 0x04)}, 0, 0}),
    ByName{});

// --- Remote and local state

struct RemoteCase {
    const char* name;
    std::uint8_t linkMode;
    int renSeen;
    int remote;
    int listener;
    std::uint8_t byte;
    std::uint8_t linkModeAfter;
    int renSeenAfter;
    int remoteAfter;
    std::vector<RecordedMessage> messages;
    Writes writes;
};

class RemoteState : public LoopDevice, public testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteState, FollowsRenNreGtlAndTheOwnListenAddress) {
    const RemoteCase& c = GetParam();
    loop::device.ownAddress = 3;
    core::state.linkMode = c.linkMode;
    loop::device.renSeen = c.renSeen;
    loop::device.remote = c.remote;
    loop::device.listener = c.listener;
    setR0(c.listener ? 0x10 : 0x00);
    EXPECT_EQ(frame(commandStatus, c.byte), c.writes);
    EXPECT_EQ(core::state.linkMode, c.linkModeAfter);
    EXPECT_EQ(loop::device.renSeen, c.renSeenAfter);
    EXPECT_EQ(loop::device.remote, c.remoteAfter);
    EXPECT_EQ(testsupport::recordedMessages(), c.messages);
}

const Writes doneAsListener{portWrite(R0, 0x14)};
const Writes doneOtherwise{portWrite(R0, 0x04)};

INSTANTIATE_TEST_SUITE_P(
    Frames, RemoteState,
    testing::Values(
        RemoteCase{"RenWhileIdle", 0, 0, 0, 0, 0x92, 5, 1, 0, {}, doneOtherwise},
        RemoteCase{"RenDuringDownload", 3, 0, 0, 0, 0x92, 3, 1, 0, {}, doneOtherwise},
        RemoteCase{"OwnListenAfterRen",
                   5,
                   1,
                   0,
                   0,
                   0x23,
                   1,
                   1,
                   1,
                   {{0, "Remote mode: Ready to receive ORVIX files"}},
                   doneAsListener},
        RemoteCase{"OwnListenAfterRenWhileBusy", 6, 1, 0, 0, 0x23, 6, 1, 1, {}, doneAsListener},
        RemoteCase{"OwnListenWithoutRen", 5, 0, 0, 0, 0x23, 5, 0, 0, {}, doneAsListener},
        RemoteCase{"GtlToListener", 1, 1, 1, 1, 0x01, 5, 1, 0, {localMode}, doneAsListener},
        RemoteCase{"GtlToOthers", 1, 1, 1, 0, 0x01, 5, 1, 1, {localMode}, doneOtherwise},
        RemoteCase{"GtlDuringCommand", 6, 1, 1, 1, 0x01, 6, 1, 0, {localMode}, doneAsListener},
        RemoteCase{"NreWhileReceiving", 1, 1, 1, 1, 0x93, 0, 0, 0, {localMode}, doneAsListener},
        RemoteCase{"NreWhileWaiting", 5, 1, 1, 0, 0x93, 0, 0, 0, {localMode}, doneOtherwise},
        RemoteCase{"NreDuringCommand", 6, 1, 1, 1, 0x93, 6, 0, 0, {localMode}, doneAsListener}),
    ByName{});

// --- Device-dependent commands

struct ListenCommandCase {
    const char* name;
    int listener;
    std::uint8_t logState;
    std::uint8_t byte;
    std::uint8_t linkModeAfter;
    std::uint8_t logStateAfter;
};

class ListenCommand : public LoopDevice, public testing::WithParamInterface<ListenCommandCase> {};

TEST_P(ListenCommand, RequestsItsService) {
    const ListenCommandCase& c = GetParam();
    core::state.linkMode = core::linkRemoteWaiting;
    core::state.logState = c.logState;
    loop::device.listener = c.listener;
    setR0(c.listener ? 0x10 : 0x00);
    EXPECT_EQ(frame(commandStatus, c.byte), c.listener ? doneAsListener : doneOtherwise);
    EXPECT_EQ(core::state.linkMode, c.linkModeAfter);
    EXPECT_EQ(core::state.logState, c.logStateAfter);
    EXPECT_EQ(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(), std::vector<RecordedMessage>{});
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ListenCommand,
    testing::Values(ListenCommandCase{"UploadNamed", 1, 0, 0xA0, 2, 0},
                    ListenCommandCase{"HostCommand", 1, 0, 0xA3, 6, 0},
                    ListenCommandCase{"SelectLoop", 1, 0, 0xA4, 7, 0},
                    ListenCommandCase{"DisplayLog", 1, 0, 0xA5, 5, 1},
                    ListenCommandCase{"Unassigned", 1, 0, 0xA6, 5, 0},
                    ListenCommandCase{"LastUnassigned", 1, 0, 0xBF, 5, 0},
                    ListenCommandCase{"UploadWhenNotListener", 0, 0, 0xA0, 5, 0},
                    ListenCommandCase{"LogWhenNotListener", 0, 0, 0xA5, 5, 0},
                    ListenCommandCase{"UploadWhileNameAwaited", 1, 1, 0xA0, 5, 1},
                    ListenCommandCase{"PrinterOnWhileLogging", 1, 2, 0xA1, 5, 2},
                    ListenCommandCase{"PrinterOffWhileLogging", 1, 2, 0xA2, 5, 2},
                    ListenCommandCase{"HostCommandWhileLogging", 1, 2, 0xA3, 5, 2},
                    ListenCommandCase{"SelectLoopWhileLogging", 1, 2, 0xA4, 5, 2},
                    ListenCommandCase{"NewLogWhileLogging", 1, 2, 0xA5, 5, 1},
                    ListenCommandCase{"NewLogWhileNameAwaited", 1, 1, 0xA5, 5, 1}),
    ByName{});

struct TalkCommandCase {
    const char* name;
    int talker;
    std::uint8_t logState = core::logOff;
    std::uint8_t byte = 0xC0;  // DDT 0
    std::uint8_t linkModeAfter;
    // A command in place of the talker's data frame ends its transfer.
    int talkerAfter = loop::idleTalker;
};

class TalkCommand : public LoopDevice, public testing::WithParamInterface<TalkCommandCase> {};

TEST_P(TalkCommand, RequestsADownloadOnlyAsTalker) {
    const TalkCommandCase& c = GetParam();
    core::state.linkMode = core::linkRemoteWaiting;
    core::state.logState = c.logState;
    loop::device.talkerState = c.talker;
    setR0(0x20);
    EXPECT_EQ(frame(commandStatus, c.byte), (Writes{portWrite(R0, 0x24)}));
    EXPECT_EQ(core::state.linkMode, c.linkModeAfter);
    EXPECT_EQ(loop::device.talkerState, c.talkerAfter);
}

INSTANTIATE_TEST_SUITE_P(Frames, TalkCommand,
                         testing::Values(TalkCommandCase{.name = "IdleTalker",
                                                         .talker = loop::idleTalker,
                                                         .linkModeAfter = core::linkDownload},
                                         TalkCommandCase{.name = "Sending",
                                                         .talker = loop::sendingSendQueue,
                                                         .linkModeAfter = core::linkDownload},
                                         TalkCommandCase{.name = "Replying",
                                                         .talker = loop::sendingReplyQueue,
                                                         .linkModeAfter = core::linkDownload},
                                         TalkCommandCase{.name = "NotTalker",
                                                         .talker = loop::notTalker,
                                                         .linkModeAfter = core::linkRemoteWaiting,
                                                         .talkerAfter = loop::notTalker},
                                         TalkCommandCase{.name = "NameAwaited",
                                                         .talker = loop::idleTalker,
                                                         .logState = core::logNameAwaited,
                                                         .linkModeAfter = core::linkRemoteWaiting},
                                         TalkCommandCase{.name = "Logging",
                                                         .talker = loop::idleTalker,
                                                         .logState = core::logActive,
                                                         .linkModeAfter = core::linkRemoteWaiting},
                                         TalkCommandCase{.name = "OtherNumber",
                                                         .talker = loop::idleTalker,
                                                         .byte = 0xC1,
                                                         .linkModeAfter = core::linkRemoteWaiting},
                                         TalkCommandCase{.name = "LastNumber",
                                                         .talker = loop::idleTalker,
                                                         .byte = 0xDF,
                                                         .linkModeAfter = core::linkRemoteWaiting}),
                         ByName{});

TEST_F(LoopDevice, PrinterOnOpensThePrinterOnce) {
    attachMachine();
    loop::device.listener = 1;
    frame(commandStatus, 0xA1);
    const platform::FileHandle printer = core::state.printer;
    EXPECT_NE(printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(),
              (std::vector<RecordedMessage>{
                  {1, "All characters will go to the printer until F5 is pressed"}}));
    testsupport::clearRecordedMessages();
    frame(commandStatus, 0xA1);
    EXPECT_EQ(core::state.printer, printer);
    EXPECT_EQ(testsupport::recordedMessages(), std::vector<RecordedMessage>{});
}

TEST_F(LoopDevice, PrinterOffClosesThePrinterAndShowsTheKeyboardInAnyCase) {
    attachMachine();
    loop::device.listener = 1;
    core::state.printer = platform::createFile("prn:");
    ASSERT_NE(core::state.printer, platform::noFile);
    frame(commandStatus, 0xA2);
    EXPECT_EQ(core::state.printer, platform::noFile);
    frame(commandStatus, 0xA2);
    EXPECT_EQ(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(),
              (std::vector<RecordedMessage>{keyboardActive, keyboardActive}));
}

// --- Parallel poll

struct ParallelPollCase {
    const char* name;
    int listener;
    std::uint8_t byte;
    std::uint8_t r3;
    Writes writes;
};

class ParallelPoll : public LoopDevice, public testing::WithParamInterface<ParallelPollCase> {};

TEST_P(ParallelPoll, SetsUpR3) {
    const ParallelPollCase& c = GetParam();
    loop::device.listener = c.listener;
    setR0(c.listener ? 0x10 : 0x00);
    setR3(c.r3);
    EXPECT_EQ(frame(commandStatus, c.byte), c.writes);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ParallelPoll,
    testing::Values(
        ParallelPollCase{"Enable", 1, 0x85, 0x2F, {portWrite(R3, 0xB5), portWrite(R0, 0x14)}},
        ParallelPollCase{"EnableFirst", 1, 0x80, 0x00, {portWrite(R3, 0x90), portWrite(R0, 0x14)}},
        ParallelPollCase{
            "EnableKeepsRequest", 1, 0x8F, 0x20, {portWrite(R3, 0xBF), portWrite(R0, 0x14)}},
        ParallelPollCase{"EnableNotListener", 0, 0x85, 0x2F, {portWrite(R0, 0x04)}},
        ParallelPollCase{"NotAnEnable", 1, 0x90, 0x2F, {portWrite(R0, 0x14)}},
        ParallelPollCase{"Unconfigure", 1, 0x15, 0xB5, {portWrite(R3, 0xA5), portWrite(R0, 0x14)}},
        ParallelPollCase{
            "UnconfigureNotListener", 0, 0x15, 0x35, {portWrite(R3, 0x25), portWrite(R0, 0x04)}},
        ParallelPollCase{"Disable", 1, 0x05, 0xB5, {portWrite(R3, 0xA5), portWrite(R0, 0x14)}},
        ParallelPollCase{"DisableNotListener", 0, 0x05, 0xB5, {portWrite(R0, 0x04)}}),
    ByName{});

// --- Device clear

struct DeviceClearCase {
    const char* name;
    std::uint8_t byte;
    int listener;
    bool clears;
};

class DeviceClear : public LoopDevice, public testing::WithParamInterface<DeviceClearCase> {};

TEST_P(DeviceClear, ClearsTheScreenMarksDoneAndAborts) {
    const DeviceClearCase& c = GetParam();
    attachMachine();
    loop::device.listener = c.listener;
    setR0(c.listener ? 0x10 : 0x00);
    int code = 0;
    Writes writes;
    try {
        writes = frame(commandStatus, c.byte);
    } catch (const core::Abort& abort) {
        code = abort.code;
        writes = ports.writes();
    }
    EXPECT_EQ(writes, c.listener ? doneAsListener : doneOtherwise);
    EXPECT_EQ(code, c.clears ? core::abortDeviceClear : 0);
    EXPECT_EQ(output->text().find("\x1bh\x1bJ") != std::string::npos, c.clears);
}

INSTANTIATE_TEST_SUITE_P(Frames, DeviceClear,
                         testing::Values(DeviceClearCase{"DclToListener", 0x14, 1, true},
                                         DeviceClearCase{"DclToOthers", 0x14, 0, true},
                                         DeviceClearCase{"SdcToListener", 0x04, 1, true},
                                         DeviceClearCase{"SdcToOthers", 0x04, 0, false}),
                         ByName{});

// --- Automatic addressing and loop power-down

struct AutoAddressCase {
    const char* name;
    std::int16_t ownAddress;
    std::uint8_t byte;
    std::int16_t ownAddressAfter;
    Writes writes;
};

class AutoAddress : public LoopDevice, public testing::WithParamInterface<AutoAddressCase> {};

TEST_P(AutoAddress, TakesTheFirstFreeAddress) {
    const AutoAddressCase& c = GetParam();
    loop::device.ownAddress = c.ownAddress;
    EXPECT_EQ(frame(readyStatus, c.byte), c.writes);
    EXPECT_EQ(loop::device.ownAddress, c.ownAddressAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, AutoAddress,
    testing::Values(
        AutoAddressCase{"First", -1, 0x80, 0, {portWrite(R4, 0x00), portWrite(R2, 0x81)}},
        AutoAddressCase{"Fifth", -1, 0x85, 5, {portWrite(R4, 0x05), portWrite(R2, 0x86)}},
        AutoAddressCase{"Last", -1, 0x9E, 30, {portWrite(R4, 0x1E), portWrite(R2, 0x9F)}},
        AutoAddressCase{"NoneLeft", -1, 0x9F, -1, {portWrite(R2, 0x9F)}},
        AutoAddressCase{"AlreadyAddressed", 3, 0x85, 3, {portWrite(R2, 0x85)}}),
    ByName{});

TEST_F(LoopDevice, UnaddressingFreesTheAddressForTheNextAutoAddress) {
    loop::device.ownAddress = 7;
    EXPECT_EQ(frame(commandStatus, 0x9A), (Writes{portWrite(R4, 0x1F), portWrite(R0, 0x04)}));
    EXPECT_EQ(loop::device.ownAddress, -1);
    EXPECT_EQ(frame(readyStatus, 0x85), (Writes{portWrite(R4, 0x05), portWrite(R2, 0x86)}));
    EXPECT_EQ(loop::device.ownAddress, 5);
}

TEST_F(LoopDevice, LoopPowerDownForgetsLoopActivity) {
    loop::port.loopActive = 0x84;
    EXPECT_EQ(frame(commandStatus, 0x9B), (Writes{portWrite(R0, 0x04)}));
    EXPECT_EQ(loop::port.loopActive, 0);
}

TEST_F(LoopDevice, UnknownCommandsAreOnlyMarkedDone) {
    for (int byte : {0x00, 0x02, 0x08, 0x60, 0x7F, 0x94, 0xE0, 0xFF}) {
        EXPECT_EQ(frame(commandStatus, static_cast<std::uint8_t>(byte)),
                  (Writes{portWrite(R0, 0x04)}))
            << byte;
    }
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
    EXPECT_EQ(testsupport::recordedMessages(), std::vector<RecordedMessage>{});
}

// --- Ready frames and the talker

struct ReadyCase {
    const char* name;
    int talker;
    std::uint8_t byte;
    int talkerAfter;
    Writes writes;
};

class ReadyFrames : public LoopDevice, public testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyFrames, OnlyTheIdleTalkerTakesItsQuestions) {
    const ReadyCase& c = GetParam();
    loop::device.talkerState = c.talker;
    EXPECT_EQ(frame(readyStatus, c.byte), c.writes);
    EXPECT_EQ(loop::device.talkerState, c.talkerAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ReadyFrames,
    testing::Values(ReadyCase{.name = "SdaToIdleTalker",
                              .talker = loop::idleTalker,
                              .byte = 0x60,
                              .talkerAfter = loop::sendingSendQueue,
                              .writes = {}},
                    ReadyCase{.name = "SdaToOthers",
                              .talker = loop::notTalker,
                              .byte = 0x60,
                              .talkerAfter = loop::notTalker,
                              .writes = {portWrite(R2, 0x60)}},
                    // A ready frame in place of the talker's data frame ends its
                    // transfer first; an SDA then starts the next one at once.
                    ReadyCase{.name = "SdaWhileSending",
                              .talker = loop::sendingSendQueue,
                              .byte = 0x60,
                              .talkerAfter = loop::sendingSendQueue,
                              .writes = {}},
                    ReadyCase{.name = "NrdWhileSending",
                              .talker = loop::sendingSendQueue,
                              .byte = 0x42,
                              .talkerAfter = loop::idleTalker,
                              .writes = {portWrite(R2, 0x42)}},
                    ReadyCase{.name = "NrdWhileReplying",
                              .talker = loop::sendingReplyQueue,
                              .byte = 0x42,
                              .talkerAfter = loop::idleTalker,
                              .writes = {portWrite(R2, 0x42)}},
                    ReadyCase{.name = "SstWhileReplying",
                              .talker = loop::sendingReplyQueue,
                              .byte = 0x61,
                              .talkerAfter = loop::sendingReplyQueue,
                              .writes = {portWrite(R0, 0x00)}},
                    ReadyCase{.name = "SdiToOthers",
                              .talker = loop::notTalker,
                              .byte = 0x62,
                              .talkerAfter = loop::notTalker,
                              .writes = {portWrite(R2, 0x62)}},
                    ReadyCase{.name = "SaiToOthers",
                              .talker = loop::notTalker,
                              .byte = 0x63,
                              .talkerAfter = loop::notTalker,
                              .writes = {portWrite(R2, 0x63)}},
                    ReadyCase{.name = "NotAQuestion",
                              .talker = loop::idleTalker,
                              .byte = 0x64,
                              .talkerAfter = loop::idleTalker,
                              .writes = {portWrite(R2, 0x64)}},
                    ReadyCase{.name = "Rfc",
                              .talker = loop::idleTalker,
                              .byte = 0x00,
                              .talkerAfter = loop::idleTalker,
                              .writes = {portWrite(R2, 0x00)}},
                    ReadyCase{.name = "EtoOfAnother",
                              .talker = loop::notTalker,
                              .byte = 0x40,
                              .talkerAfter = loop::notTalker,
                              .writes = {portWrite(R2, 0x40)}},
                    ReadyCase{.name = "EteOfAnother",
                              .talker = loop::idleTalker,
                              .byte = 0x41,
                              .talkerAfter = loop::idleTalker,
                              .writes = {portWrite(R2, 0x41)}},
                    ReadyCase{.name = "Nrd",
                              .talker = loop::idleTalker,
                              .byte = 0x42,
                              .talkerAfter = loop::idleTalker,
                              .writes = {portWrite(R2, 0x42)}}),
    ByName{});

struct StatusCase {
    const char* name;
    int serviceRequest;
    std::uint8_t logState;
    bool printer;
    std::uint8_t linkMode;
    std::uint8_t status;
};

class StatusAnswer : public LoopDevice, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusAnswer, SendsOneStatusByteAndDropsTheRequest) {
    const StatusCase& c = GetParam();
    loop::port.serviceRequest = c.serviceRequest;
    core::state.logState = c.logState;
    // Only whether a printer is open counts; the handle is never used here.
    core::state.printer = c.printer ? 99 : platform::noFile;
    core::state.linkMode = c.linkMode;
    loop::device.talkerState = loop::idleTalker;
    setR0(0x2C);
    EXPECT_EQ(frame(readyStatus, 0x61), (Writes{portWrite(R0, 0x20)}));
    core::state.printer = platform::noFile;
    EXPECT_EQ(loop::port.serviceRequest, 0);
    EXPECT_EQ(loop::device.talkerState, loop::sendingReplyQueue);
    EXPECT_EQ(talkerFrames(), (std::vector<std::pair<int, int>>{{0x00, c.status}, etoFrame}));
}

INSTANTIATE_TEST_SUITE_P(Bits, StatusAnswer,
                         testing::Values(StatusCase{"Everything", 1, 2, true, 5, 0x5D},
                                         StatusCase{"Nothing", 0, 0, false, 0, 0x00},
                                         StatusCase{"NameAwaited", 0, 1, false, 0, 0x10},
                                         StatusCase{"LoopSelection", 0, 0, false, 7, 0x07},
                                         StatusCase{"RequestDuringDownload", 1, 0, false, 3, 0x43},
                                         StatusCase{"PrinterWhileReceiving", 0, 0, true, 1, 0x09}),
                         ByName{});

TEST_F(LoopDevice, DeviceIdAnswerEndsWithCarriageReturnLineFeedThenEto) {
    loop::device.talkerState = loop::idleTalker;
    EXPECT_EQ(frame(readyStatus, 0x62), Writes{});
    auto expected = dataFrames("PCIBM\r\n");
    expected.push_back(etoFrame);
    EXPECT_EQ(talkerFrames(), expected);
    EXPECT_EQ(loop::device.talkerState, loop::idleTalker);
}

TEST_F(LoopDevice, AccessoryIdAnswerIsOneByte) {
    loop::device.talkerState = loop::idleTalker;
    EXPECT_EQ(frame(readyStatus, 0x63), Writes{});
    EXPECT_EQ(talkerFrames(), (std::vector<std::pair<int, int>>{{0x00, 0x4E}, etoFrame}));
}

TEST_F(LoopDevice, ANewQuestionDiscardsTheUnfinishedAnswer) {
    loop::device.talkerState = loop::idleTalker;
    frame(readyStatus, 0x62);
    loop::sendNextByte();
    loop::sendNextByte();
    ports.queueValues(R2, {0x00});
    loop::handleReturnedFrame();
    ASSERT_EQ(loop::device.talkerState, loop::idleTalker);
    frame(readyStatus, 0x63);
    EXPECT_EQ(talkerFrames(), (std::vector<std::pair<int, int>>{{0x00, 0x4E}, etoFrame}));
}

TEST_F(LoopDevice, SdaSendsTheSendQueueThenEto) {
    loop::device.talkerState = loop::idleTalker;
    loop::sendQueue.put('A');
    loop::sendQueue.put('B');
    frame(readyStatus, 0x60);
    ports.clearLog();
    for (int i = 0; i < 3; ++i) {
        loop::sendNextByte();
    }
    EXPECT_EQ(ports.writes(), (Writes{portWrite(R1, 0x00), portWrite(R2, 'A'), portWrite(R1, 0x00),
                                      portWrite(R2, 'B'), portWrite(R1, 0x00), portWrite(R1, 0xA0),
                                      portWrite(R2, 0x40)}));
    EXPECT_EQ(loop::device.lastSentByte, 0x40);
    EXPECT_EQ(loop::device.talkerState, loop::idleTalker);
    EXPECT_TRUE(loop::sendQueue.isEmpty());
}

TEST_F(LoopDevice, SendNextByteDoesNothingUnlessSending) {
    loop::sendQueue.put('A');
    for (int talker : {loop::notTalker, loop::idleTalker}) {
        loop::device.talkerState = talker;
        ports.clearLog();
        loop::sendNextByte();
        EXPECT_EQ(ports.accesses(), std::vector<PortAccess>{}) << talker;
    }
    EXPECT_FALSE(loop::sendQueue.isEmpty());
}

struct ReturnedCase {
    const char* name;
    std::uint8_t lastSent;
    std::uint8_t returned;
    std::uint8_t answer;
};

class ReturnedFrame : public LoopDevice, public testing::WithParamInterface<ReturnedCase> {};

TEST_P(ReturnedFrame, EndsTheTransferKeepingUnsentBytes) {
    const ReturnedCase& c = GetParam();
    loop::device.talkerState = loop::sendingSendQueue;
    loop::device.lastSentByte = c.lastSent;
    loop::sendQueue.put('Q');
    ports.queueValues(R2, {c.returned});
    loop::handleReturnedFrame();
    EXPECT_EQ(ports.writes(), (Writes{portWrite(R1, 0xA0), portWrite(R2, c.answer)}));
    EXPECT_EQ(loop::device.lastFrameByte, c.returned);
    EXPECT_EQ(loop::device.talkerState, loop::idleTalker);
    std::uint8_t kept = 0;
    EXPECT_TRUE(loop::sendQueue.get(kept));
    EXPECT_EQ(kept, 'Q');
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReturnedFrame,
                         testing::Values(ReturnedCase{"Same", 'A', 'A', 0x40},
                                         ReturnedCase{"Changed", 'A', 'B', 0x41},
                                         ReturnedCase{"SameEto", 0x40, 0x40, 0x40},
                                         ReturnedCase{"ChangedEto", 0x40, 0x41, 0x41}),
                         ByName{});

TEST_F(LoopDevice, InterfaceClearStopsTheTalkerAndKeepsTheRest) {
    loop::device.ownAddress = 4;
    loop::device.listener = 1;
    loop::device.talkerState = loop::sendingSendQueue;
    loop::device.remote = 1;
    loop::device.renSeen = 1;
    core::state.linkMode = core::linkRemoteReceive;
    for (char byte : {'x', 'y', 'z'}) {
        loop::sendQueue.put(static_cast<std::uint8_t>(byte));
    }
    for (auto [r0, written] : {std::pair<std::uint8_t, std::uint8_t>{0x3C, 0x0E}, {0xF7, 0x06}}) {
        setR0(r0);
        ports.queueValues(R2, {0x90});
        ports.clearLog();
        loop::handleInterfaceClear();
        EXPECT_EQ(ports.writes(), (Writes{portWrite(R0, written)}));
    }
    EXPECT_EQ(loop::device.lastFrameByte, 0x90);
    EXPECT_EQ(loop::device.listener, 0);
    EXPECT_EQ(loop::device.talkerState, loop::notTalker);
    EXPECT_EQ(loop::device.ownAddress, 4);
    EXPECT_EQ(loop::device.remote, 1);
    EXPECT_EQ(loop::device.renSeen, 1);
    EXPECT_EQ(core::state.linkMode, core::linkRemoteReceive);
    std::uint8_t byte = 0;
    EXPECT_TRUE(loop::sendQueue.get(byte));
    EXPECT_EQ(byte, 'x');
}

// The handheld that sends interface clear while a transfer waits on the loop
// has given the transfer up: it is aborted, after the clear has been done.
TEST_F(LoopDevice, InterfaceClearAbortsARunningTransfer) {
    for (const bool running : {false, true}) {
        loop::device.listener = 1;
        loop::device.talkerState = loop::sendingSendQueue;
        setR0(0x3C);
        ports.queueValues(R2, {0x90});
        ports.clearLog();
        int code = 0;
        try {
            std::optional<loop::TransferScope> transfer;
            if (running) {
                transfer.emplace();
            }
            loop::handleInterfaceClear();
        } catch (const core::Abort& abort) {
            code = abort.code;
        }
        EXPECT_EQ(code, running ? core::abortTransfer : 0) << running;
        EXPECT_EQ(ports.writes(), (Writes{portWrite(R0, 0x0E)})) << running;
        EXPECT_EQ(loop::device.listener, 0) << running;
        EXPECT_EQ(loop::device.transferRunning, 0) << "the scope ends with the abort";
    }
}

TEST(TransferScope, MarksATransferWhileItLivesAndNests) {
    core::loadProgramState();
    {
        const loop::TransferScope outer;
        {
            const loop::TransferScope inner;
            EXPECT_EQ(loop::device.transferRunning, 1);
        }
        EXPECT_EQ(loop::device.transferRunning, 1);
    }
    EXPECT_EQ(loop::device.transferRunning, 0);
}

}  // namespace
