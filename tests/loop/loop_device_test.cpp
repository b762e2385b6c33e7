/*
 * Checks how the device on the loop reacts to frames, by scripting the card's registers and
 * comparing the exact register writes that follow. A received frame is a status from R1 and a byte
 * from R2; handleFrame sorts it into data, command or ready and changes the global device, port
 * and program state. A ready frame may start the talker, which then sends one frame for each call
 * of sendNextByte until it ends with an ETO. Returned frames and interface clear have handlers of
 * their own. Because that state is global, each fixture loads it afresh before it sets up a case.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/program_state.h"
#include "loop/blocking_transfer.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_files.h"
#include "program/main_loop.h"
#include "program/program_load.h"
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

// The five registers lie side by side, starting at the base handed to cardPortMap. In these tests
// R0 holds the addressed state and takes the done mark, R1 takes the class of a frame to send, R2
// carries frame bytes both ways, R3 holds the parallel poll setup and R4 the own address.
constexpr PortAddress R0 = 0x1700;
constexpr PortAddress R1 = 0x1701;
constexpr PortAddress R2 = 0x1702;
constexpr PortAddress R3 = 0x1703;
constexpr PortAddress R4 = 0x1704;

// R1 statuses as the service poll passes them on: a received frame of each
// class.
constexpr std::uint8_t dataStatus = 0x04;
// The class sits in the top three bits: 0x00 for data, 0x80 for commands and 0xA0 for ready
// frames. The 0x04 common to these statuses says that a frame has been received.
constexpr std::uint8_t commandStatus = 0x84;
constexpr std::uint8_t readyStatus = 0xA4;

// The first field of a recorded message is a number that the tests compare along with the text: 0
// for these two, 1 for the message that the printer is on.
const RecordedMessage localMode{0, "Local mode"};
const RecordedMessage keyboardActive{0, "The PCIBM keyboard is active"};

using Writes = std::vector<PortAccess>;

// Gives each test a freshly loaded program, scripted ports and a recording console, but no
// machine. Tests whose commands reach the printer or the screen call attachMachine first. The
// helpers split the work in two: frame() shows the immediate reaction to one frame, talkerFrames()
// what is sent afterwards.
class LoopDevice : public testing::Test {
  protected:
    void SetUp() override {
        program::loadProgramState();
        testsupport::installRecordingConsole();
        // The device identifier answer and the message about the active keyboard both contain this
        // name, so it is fixed here rather than left to what the program loads.
        std::snprintf(core::identity.deviceId, sizeof core::identity.deviceId, "PCIBM");
        loop::port.portMap = testsupport::cardPortMap(R0);
        // R0 and R3 are read, changed and written back by the code under test. Echoing makes a
        // read give the value last written, so several frames in a row build on each other as they
        // would on a card.
        ports.echoWrites(R0, 0x00);
        ports.echoWrites(R3, 0x00);
        ports.attach();
    }

    void TearDown() override {
        // The printer handle is global and outlives the fixture, so a test that leaves the printer
        // open would otherwise leak the file into later tests.
        if (core::state.printer != platform::noFile) {
            platform::closeFile(core::state.printer);
        }
    }

    // Device clear and printer mode reach the console output and the printer,
    // so those tests need a machine behind the platform.
    void attachMachine() {
        // Printer output goes to a file in the test's own temporary directory, so printing leaves
        // nothing behind in the working directory.
        hostMachine = testsupport::attachCardlessMachine((directory.path / "printer.out").string());
        output = hostMachine.output;
        // SetUp has attached the ports already, but the machine attached since then brings its
        // own. Attaching again puts the recording ports back in front, without which no write
        // would be logged.
        ports.attach();
    }

    // Sets what the next read of R0 returns. Call it before frame(), since the expected write is
    // worked out from this value: with 0x20 in R0, for example, a command that changes no address
    // writes 0x24.
    void setR0(std::uint8_t value) { ports.echoWrites(R0, value); }
    void setR3(std::uint8_t value) { ports.echoWrites(R3, value); }

    // Hands one received frame to the device; the writes it made.
    Writes frame(std::uint8_t status, std::uint8_t byte) {
        ports.queueValues(R2, {byte});
        // Clearing the log last keeps the setup and earlier frames out of the result. If
        // handleFrame throws, this function returns nothing and the caller has to fetch the writes
        // from the ports itself.
        ports.clearLog();
        loop::handleFrame(status);
        return ports.writes();
    }

    // Lets the talker send until it is idle again; the frames it sent, as
    // (class written to R1 before the byte, or -1, and the byte).
    std::vector<std::pair<int, int>> talkerFrames() {
        ports.clearLog();
        // The states from sendingSendQueue upward are the sending ones, so the loop ends once the
        // talker is idle. The bound of 300 keeps a talker that never sends its ETO from hanging
        // the test; the frame list is then far too long and the comparison fails.
        for (int poll = 0; poll < 300 && loop::device.talkerState >= loop::sendingSendQueue;
             ++poll) {
            loop::sendNextByte();
        }
        std::vector<std::pair<int, int>> frames;
        int frameClass = -1;
        // Pairs each byte written to R2 with the latest class written to R1. Before an ETO the
        // talker writes 0x00 and then 0xA0, and the second replaces the first, so the pair comes
        // out as 0xA0 and 0x40.
        for (const PortAccess& access : ports.writes()) {
            if (access.address == R1) {
                frameClass = access.value;
            } else if (access.address == R2) {
                frames.emplace_back(frameClass, access.value);
                // Forgetting the class after each byte makes a byte sent without its own R1 write
                // show up as -1, instead of silently taking over the class of the frame before.
                frameClass = -1;
            }
        }
        return frames;
    }

    testsupport::RecordingPorts ports;
    testsupport::TempDirectory directory{testsupport::StayPut{}};
    testsupport::RecordedMachine hostMachine;
    // Stays null until attachMachine is called, so only tests that have called it may read the
    // output through it.
    testsupport::RecordingFrontend* output = nullptr;
};

// Builds the expected talker output for a text, without the closing ETO, which the caller appends.
// The cast to an unsigned byte matters for characters above 0x7F: where char is signed they would
// become negative numbers and never equal a port value.
std::vector<std::pair<int, int>> dataFrames(const std::string& bytes) {
    std::vector<std::pair<int, int>> frames;
    for (char c : bytes) {
        frames.emplace_back(0x00, static_cast<std::uint8_t>(c));
    }
    return frames;
}

// The ready frame with which the talker says that it has finished: class 0xA0, byte 0x40. The same
// byte sent with class 0x00 would be the data character '@', which is why the class is compared
// too.
const std::pair<int, int> etoFrame{0xA0, 0x40};

// --- Data frames

TEST_F(LoopDevice, DataFrameIsStoredAndPassedOn) {
    // Passing a frame on takes a single write to R2. R1 is left alone because the class of a frame
    // that is merely passed on does not change.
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

// Passing the byte on would tell the talker that it had been taken, and it would be lost. Writing
// nothing holds the frame back instead, and the queue must come through without a byte
// overwritten.
TEST_F(LoopDevice, DataFrameForAFullQueueIsNeitherStoredNorPassedOn) {
    for (int i = 0; i < loop::ByteQueue::capacity; ++i) {
        // The bytes are numbered from 0, so reading the queue back shows at once if one was
        // dropped, doubled or moved.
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
    // -1 means that the device has no address; real addresses run from 0 to 30. The value 31 is
    // not an address, since the commands that would carry it, 0x3F and 0x5F, are unlisten and
    // untalk.
    std::int16_t ownAddress;
    int listener;
    // One of the loop talker states. Being addressed to talk leads to idleTalker; sending starts
    // later, when a ready frame asks for it.
    int talker;
    // What R0 holds before the command. Of its bits, 0x10 goes with being the listener and 0x20
    // with being the talker.
    std::uint8_t r0;
    std::uint8_t byte;
    // Each command here ends in one write to R0 that does two jobs: it stores the new listener and
    // talker bits and adds 0x04, which marks the command as done.
    Writes writes;
    int listenerAfter;
    int talkerAfter;
};

class Addressing : public LoopDevice, public testing::WithParamInterface<AddressingCase> {};

// The software state and the bits in R0 have to change together, so both are checked. Were they to
// disagree, the card would act in a role that the program does not know about, or the reverse.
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

// A listen command is 0x20 plus the address and a talk command 0x40 plus it, so address 3 answers
// to 0x23 and 0x43. Becoming listener ends being talker and the other way round: in OwnListen, R0
// goes from 0x20 to 0x14. Another device's listen command changes nothing here, since several may
// listen, but another's talk command ends this talker, since one talks at a time. Bit 0x08
// survives in each case that sets it. Without an address, 0x20, 0x3E and 0x5E must not be taken
// for the device's own.
INSTANTIATE_TEST_SUITE_P(Frames, Addressing,
                         testing::Values(AddressingCase{.name = "OwnListen",
                                                        .ownAddress = 3,
                                                        .listener = 0,
                                                        .talker = loop::idleTalker,
                                                        .r0 = 0x20,
                                                        .byte = 0x23,
                                                        .writes = {portWrite(R0, 0x14)},
                                                        .listenerAfter = 1,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "OwnListenAtZero",
                                                        .ownAddress = 0,
                                                        .listener = 0,
                                                        .talker = loop::notTalker,
                                                        .r0 = 0x00,
                                                        .byte = 0x20,
                                                        .writes = {portWrite(R0, 0x14)},
                                                        .listenerAfter = 1,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "OwnListenAtThirty",
                                                        .ownAddress = 30,
                                                        .listener = 0,
                                                        .talker = loop::notTalker,
                                                        .r0 = 0x08,
                                                        .byte = 0x3E,
                                                        .writes = {portWrite(R0, 0x1C)},
                                                        .listenerAfter = 1,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "Unlisten",
                                                        .ownAddress = 3,
                                                        .listener = 1,
                                                        .talker = loop::notTalker,
                                                        .r0 = 0x14,
                                                        .byte = 0x3F,
                                                        .writes = {portWrite(R0, 0x04)},
                                                        .listenerAfter = 0,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "UnlistenLeavesTheTalker",
                                                        .ownAddress = 3,
                                                        .listener = 0,
                                                        .talker = loop::idleTalker,
                                                        .r0 = 0x24,
                                                        .byte = 0x3F,
                                                        .writes = {portWrite(R0, 0x24)},
                                                        .listenerAfter = 0,
                                                        .talkerAfter = loop::idleTalker},
                                         AddressingCase{.name = "OtherListenKeepsListener",
                                                        .ownAddress = 3,
                                                        .listener = 1,
                                                        .talker = loop::notTalker,
                                                        .r0 = 0x10,
                                                        .byte = 0x25,
                                                        .writes = {portWrite(R0, 0x14)},
                                                        .listenerAfter = 1,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "OwnTalk",
                                                        .ownAddress = 3,
                                                        .listener = 1,
                                                        .talker = loop::notTalker,
                                                        .r0 = 0x14,
                                                        .byte = 0x43,
                                                        .writes = {portWrite(R0, 0x24)},
                                                        .listenerAfter = 0,
                                                        .talkerAfter = loop::idleTalker},
                                         AddressingCase{.name = "OtherTalk",
                                                        .ownAddress = 3,
                                                        .listener = 1,
                                                        .talker = loop::sendingSendQueue,
                                                        .r0 = 0x30,
                                                        .byte = 0x45,
                                                        .writes = {portWrite(R0, 0x14)},
                                                        .listenerAfter = 1,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "Untalk",
                                                        .ownAddress = 3,
                                                        .listener = 0,
                                                        .talker = loop::sendingReplyQueue,
                                                        .r0 = 0x28,
                                                        .byte = 0x5F,
                                                        .writes = {portWrite(R0, 0x0C)},
                                                        .listenerAfter = 0,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "NoAddressListen",
                                                        .ownAddress = -1,
                                                        .listener = 0,
                                                        .talker = loop::notTalker,
                                                        .r0 = 0x00,
                                                        .byte = 0x20,
                                                        .writes = {portWrite(R0, 0x04)},
                                                        .listenerAfter = 0,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "NoAddressListenHigh",
                                                        .ownAddress = -1,
                                                        .listener = 0,
                                                        .talker = loop::notTalker,
                                                        .r0 = 0x00,
                                                        .byte = 0x3E,
                                                        .writes = {portWrite(R0, 0x04)},
                                                        .listenerAfter = 0,
                                                        .talkerAfter = loop::notTalker},
                                         AddressingCase{.name = "NoAddressTalk",
                                                        .ownAddress = -1,
                                                        .listener = 0,
                                                        .talker = loop::idleTalker,
                                                        .r0 = 0x20,
                                                        .byte = 0x5E,
                                                        .writes = {portWrite(R0, 0x04)},
                                                        .listenerAfter = 0,
                                                        .talkerAfter = loop::notTalker}),
                         ByName{});

// --- Remote and local state

struct RemoteCase {
    const char* name;
    // What the program is doing for the loop. Remote commands may move it between idle, waiting
    // and receiving, but must leave a download or a host command that is under way alone.
    std::uint8_t linkMode;
    // Set by REN and cleared by NRE. Being addressed to listen leads to remote state only while
    // this is set.
    int renSeen;
    // Set when the own listen address arrives after REN, so REN by itself leaves it 0. GTL clears
    // it for a listener, NRE for everyone.
    int remote;
    int listener;
    std::uint8_t byte;
    std::uint8_t linkModeAfter;
    int renSeenAfter;
    int remoteAfter;
    std::vector<RecordedMessage> messages;
    // These cases set no other bits in R0, so the write depends just on whether the device listens
    // once the command is done.
    Writes writes;
};

class RemoteState : public LoopDevice, public testing::WithParamInterface<RemoteCase> {};

// Follows three values that are easily confused: whether REN was seen, whether the device is in
// remote state, and which job the program has taken up. A case may change one of them and leave
// the other two as they are.
TEST_P(RemoteState, FollowsRenNreGtlAndTheOwnListenAddress) {
    const RemoteCase& c = GetParam();
    loop::device.ownAddress = 3;
    core::state.linkMode = c.linkMode;
    loop::device.renSeen = c.renSeen;
    loop::device.remote = c.remote;
    loop::device.listener = c.listener;
    // R0 has to agree with the listener flag set above, since the expected write keeps the bit
    // 0x10 that is read from here.
    setR0(c.listener ? 0x10 : 0x00);
    EXPECT_EQ(frame(commandStatus, c.byte), c.writes);
    EXPECT_EQ(core::state.linkMode, c.linkModeAfter);
    EXPECT_EQ(loop::device.renSeen, c.renSeenAfter);
    EXPECT_EQ(loop::device.remote, c.remoteAfter);
    EXPECT_EQ(testsupport::recordedMessages(), c.messages);
}

// The two ways a command can end when R0 held nothing but the listener bit: 0x10 plus the done
// mark 0x04, or the mark alone.
const Writes doneAsListener{portWrite(R0, 0x14)};
const Writes doneOtherwise{portWrite(R0, 0x04)};

// The bytes are 0x92 for REN, 0x93 for NRE, 0x01 for GTL and 0x23 for the own listen address. REN
// turns idle into waiting, the listen address turns waiting into receiving and shows the message,
// GTL goes back to waiting and NRE to idle. While a host command runs, the flags still change but
// the link mode stays. GTL to a device that is not listening shows "Local mode" and leaves
// receiving as well, yet its remote flag stays 1.
INSTANTIATE_TEST_SUITE_P(
    Frames, RemoteState,
    testing::Values(RemoteCase{.name = "RenWhileIdle",
                               .linkMode = core::linkIdleLocal,
                               .renSeen = 0,
                               .remote = 0,
                               .listener = 0,
                               .byte = 0x92,
                               .linkModeAfter = core::linkRemoteWaiting,
                               .renSeenAfter = 1,
                               .remoteAfter = 0,
                               .messages = {},
                               .writes = doneOtherwise},
                    RemoteCase{.name = "RenDuringDownload",
                               .linkMode = core::linkDownload,
                               .renSeen = 0,
                               .remote = 0,
                               .listener = 0,
                               .byte = 0x92,
                               .linkModeAfter = core::linkDownload,
                               .renSeenAfter = 1,
                               .remoteAfter = 0,
                               .messages = {},
                               .writes = doneOtherwise},
                    RemoteCase{.name = "OwnListenAfterRen",
                               .linkMode = core::linkRemoteWaiting,
                               .renSeen = 1,
                               .remote = 0,
                               .listener = 0,
                               .byte = 0x23,
                               .linkModeAfter = core::linkRemoteReceive,
                               .renSeenAfter = 1,
                               .remoteAfter = 1,
                               .messages = {{0, "Remote mode: Ready to receive ORVIX files"}},
                               .writes = doneAsListener},
                    RemoteCase{.name = "OwnListenAfterRenWhileBusy",
                               .linkMode = core::linkHostCommand,
                               .renSeen = 1,
                               .remote = 0,
                               .listener = 0,
                               .byte = 0x23,
                               .linkModeAfter = core::linkHostCommand,
                               .renSeenAfter = 1,
                               .remoteAfter = 1,
                               .messages = {},
                               .writes = doneAsListener},
                    RemoteCase{.name = "OwnListenWithoutRen",
                               .linkMode = core::linkRemoteWaiting,
                               .renSeen = 0,
                               .remote = 0,
                               .listener = 0,
                               .byte = 0x23,
                               .linkModeAfter = core::linkRemoteWaiting,
                               .renSeenAfter = 0,
                               .remoteAfter = 0,
                               .messages = {},
                               .writes = doneAsListener},
                    RemoteCase{.name = "GtlToListener",
                               .linkMode = core::linkRemoteReceive,
                               .renSeen = 1,
                               .remote = 1,
                               .listener = 1,
                               .byte = 0x01,
                               .linkModeAfter = core::linkRemoteWaiting,
                               .renSeenAfter = 1,
                               .remoteAfter = 0,
                               .messages = {localMode},
                               .writes = doneAsListener},
                    RemoteCase{.name = "GtlToOthers",
                               .linkMode = core::linkRemoteReceive,
                               .renSeen = 1,
                               .remote = 1,
                               .listener = 0,
                               .byte = 0x01,
                               .linkModeAfter = core::linkRemoteWaiting,
                               .renSeenAfter = 1,
                               .remoteAfter = 1,
                               .messages = {localMode},
                               .writes = doneOtherwise},
                    RemoteCase{.name = "GtlDuringCommand",
                               .linkMode = core::linkHostCommand,
                               .renSeen = 1,
                               .remote = 1,
                               .listener = 1,
                               .byte = 0x01,
                               .linkModeAfter = core::linkHostCommand,
                               .renSeenAfter = 1,
                               .remoteAfter = 0,
                               .messages = {localMode},
                               .writes = doneAsListener},
                    RemoteCase{.name = "NreWhileReceiving",
                               .linkMode = core::linkRemoteReceive,
                               .renSeen = 1,
                               .remote = 1,
                               .listener = 1,
                               .byte = 0x93,
                               .linkModeAfter = core::linkIdleLocal,
                               .renSeenAfter = 0,
                               .remoteAfter = 0,
                               .messages = {localMode},
                               .writes = doneAsListener},
                    RemoteCase{.name = "NreWhileWaiting",
                               .linkMode = core::linkRemoteWaiting,
                               .renSeen = 1,
                               .remote = 1,
                               .listener = 0,
                               .byte = 0x93,
                               .linkModeAfter = core::linkIdleLocal,
                               .renSeenAfter = 0,
                               .remoteAfter = 0,
                               .messages = {localMode},
                               .writes = doneOtherwise},
                    RemoteCase{.name = "NreDuringCommand",
                               .linkMode = core::linkHostCommand,
                               .renSeen = 1,
                               .remote = 1,
                               .listener = 1,
                               .byte = 0x93,
                               .linkModeAfter = core::linkHostCommand,
                               .renSeenAfter = 0,
                               .remoteAfter = 0,
                               .messages = {localMode},
                               .writes = doneAsListener}),
    ByName{});

// --- Device-dependent commands

struct ListenCommandCase {
    const char* name;
    int listener;
    // Decides whether a command is obeyed at all: once a log is active or waits for its name, the
    // cases here let nothing but 0xA5 take effect.
    std::uint8_t logState;
    std::uint8_t byte;
    std::uint8_t linkModeAfter;
    std::uint8_t logStateAfter;
};

class ListenCommand : public LoopDevice, public testing::WithParamInterface<ListenCommandCase> {};

// A command does not do its work inside the frame handler. It leaves a request in the link mode or
// the log state for the program to act on later, so those two values are what the test looks at.
TEST_P(ListenCommand, RequestsItsService) {
    const ListenCommandCase& c = GetParam();
    // A known start that none of the commands asks for, so that an ignored command can be told
    // from an obeyed one by the mode alone.
    core::state.linkMode = core::linkRemoteWaiting;
    core::state.logState = c.logState;
    loop::device.listener = c.listener;
    setR0(c.listener ? 0x10 : 0x00);
    EXPECT_EQ(frame(commandStatus, c.byte), c.listener ? doneAsListener : doneOtherwise);
    EXPECT_EQ(core::state.linkMode, c.linkModeAfter);
    EXPECT_EQ(core::state.logState, c.logStateAfter);
    // No machine is attached here. The printer commands 0xA1 and 0xA2 appear in this table only
    // while logging, where they must neither open a file nor show a message.
    EXPECT_EQ(core::state.printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(), std::vector<RecordedMessage>{});
}

// The number of the command is added to 0xA0: 0 uploads to a named file, 3 runs a host command, 4
// selects a loop and 5 starts a display log. 0xA6 and 0xBF are the two ends of the unassigned
// range and do nothing. Command 5 sets the log state instead of the link mode, and it is accepted
// during a log too, which then waits for a new name. The remaining commands would mix their bytes
// with the logged ones, so they leave both values as they were.
INSTANTIATE_TEST_SUITE_P(Frames, ListenCommand,
                         testing::Values(ListenCommandCase{.name = "UploadNamed",
                                                           .listener = 1,
                                                           .logState = core::logOff,
                                                           .byte = 0xA0,
                                                           .linkModeAfter = core::linkUploadNamed,
                                                           .logStateAfter = core::logOff},
                                         ListenCommandCase{.name = "HostCommand",
                                                           .listener = 1,
                                                           .logState = core::logOff,
                                                           .byte = 0xA3,
                                                           .linkModeAfter = core::linkHostCommand,
                                                           .logStateAfter = core::logOff},
                                         ListenCommandCase{.name = "SelectLoop",
                                                           .listener = 1,
                                                           .logState = core::logOff,
                                                           .byte = 0xA4,
                                                           .linkModeAfter = core::linkSelectLoop,
                                                           .logStateAfter = core::logOff},
                                         ListenCommandCase{.name = "DisplayLog",
                                                           .listener = 1,
                                                           .logState = core::logOff,
                                                           .byte = 0xA5,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logNameAwaited},
                                         ListenCommandCase{.name = "Unassigned",
                                                           .listener = 1,
                                                           .logState = core::logOff,
                                                           .byte = 0xA6,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logOff},
                                         ListenCommandCase{.name = "LastUnassigned",
                                                           .listener = 1,
                                                           .logState = core::logOff,
                                                           .byte = 0xBF,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logOff},
                                         ListenCommandCase{.name = "UploadWhenNotListener",
                                                           .listener = 0,
                                                           .logState = core::logOff,
                                                           .byte = 0xA0,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logOff},
                                         ListenCommandCase{.name = "LogWhenNotListener",
                                                           .listener = 0,
                                                           .logState = core::logOff,
                                                           .byte = 0xA5,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logOff},
                                         ListenCommandCase{.name = "UploadWhileNameAwaited",
                                                           .listener = 1,
                                                           .logState = core::logNameAwaited,
                                                           .byte = 0xA0,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logNameAwaited},
                                         ListenCommandCase{.name = "PrinterOnWhileLogging",
                                                           .listener = 1,
                                                           .logState = core::logActive,
                                                           .byte = 0xA1,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logActive},
                                         ListenCommandCase{.name = "PrinterOffWhileLogging",
                                                           .listener = 1,
                                                           .logState = core::logActive,
                                                           .byte = 0xA2,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logActive},
                                         ListenCommandCase{.name = "HostCommandWhileLogging",
                                                           .listener = 1,
                                                           .logState = core::logActive,
                                                           .byte = 0xA3,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logActive},
                                         ListenCommandCase{.name = "SelectLoopWhileLogging",
                                                           .listener = 1,
                                                           .logState = core::logActive,
                                                           .byte = 0xA4,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logActive},
                                         ListenCommandCase{.name = "NewLogWhileLogging",
                                                           .listener = 1,
                                                           .logState = core::logActive,
                                                           .byte = 0xA5,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logNameAwaited},
                                         ListenCommandCase{.name = "NewLogWhileNameAwaited",
                                                           .listener = 1,
                                                           .logState = core::logNameAwaited,
                                                           .byte = 0xA5,
                                                           .linkModeAfter = core::linkRemoteWaiting,
                                                           .logStateAfter = core::logNameAwaited}),
                         ByName{});

// The defaults describe the plain case, a download command to an idle talker with no log, so a
// case names just what differs. linkModeAfter has no default and must be given: left out, it would
// be 0.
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

// The talk commands mirror the listen commands: they count for the device addressed to talk, and
// they too are ignored while a log is active or waits for its name.
TEST_P(TalkCommand, RequestsADownloadOnlyAsTalker) {
    const TalkCommandCase& c = GetParam();
    core::state.linkMode = core::linkRemoteWaiting;
    core::state.logState = c.logState;
    loop::device.talkerState = c.talker;
    // The talker bit is set even in the case where the device is not talker. The write of 0x24
    // shows that this command takes its decision from the software state and leaves the bits in R0
    // as it finds them.
    setR0(0x20);
    EXPECT_EQ(frame(commandStatus, c.byte), (Writes{portWrite(R0, 0x24)}));
    EXPECT_EQ(core::state.linkMode, c.linkModeAfter);
    EXPECT_EQ(loop::device.talkerState, c.talkerAfter);
}

// Talk commands are 0xC0 plus a number, and number 0 alone requests a download; 0xC1 and 0xDF
// stand for the rest of the range. A talker caught sending goes back to idle first and then has
// its request accepted like an idle one, so both sending states end in linkDownload.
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

// The first 0xA1 opens the printer and announces it. A second one must keep the open handle, since
// opening again would lose track of the first file, and must not repeat the message.
TEST_F(LoopDevice, PrinterOnOpensThePrinterOnce) {
    attachMachine();
    loop::device.listener = 1;
    frame(commandStatus, 0xA1);
    const platform::FileHandle printer = core::state.printer;
    EXPECT_NE(printer, platform::noFile);
    EXPECT_EQ(testsupport::recordedMessages(),
              (std::vector<RecordedMessage>{
                  {1, "All characters will go to the printer until F5 is pressed"}}));
    // Without this, the message of the first command would still be in the list compared at the
    // end.
    testsupport::clearRecordedMessages();
    frame(commandStatus, 0xA1);
    EXPECT_EQ(core::state.printer, printer);
    EXPECT_EQ(testsupport::recordedMessages(), std::vector<RecordedMessage>{});
}

TEST_F(LoopDevice, PrinterOffClosesThePrinterAndShowsTheKeyboardInAnyCase) {
    attachMachine();
    loop::device.listener = 1;
    // Opened directly rather than by 0xA1, so that no message about the printer is recorded ahead
    // of the ones under test.
    core::state.printer = platform::createFile("prn:");
    ASSERT_NE(core::state.printer, platform::noFile);
    frame(commandStatus, 0xA2);
    EXPECT_EQ(core::state.printer, platform::noFile);
    // The printer is closed by now, so this command has nothing to close. It must leave the handle
    // at noFile and still show the keyboard message, which makes two in the list below.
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
    // What R3 holds before the command, which matters because the commands change some of its bits
    // and keep others.
    std::uint8_t r3;
    Writes writes;
};

class ParallelPoll : public LoopDevice, public testing::WithParamInterface<ParallelPollCase> {};

// A command that changes the setup writes R3 before R0, so the new setup is in place by the time
// the command is marked done. Commands that do not concern this device skip the R3 write
// altogether.
TEST_P(ParallelPoll, SetsUpR3) {
    const ParallelPollCase& c = GetParam();
    loop::device.listener = c.listener;
    setR0(c.listener ? 0x10 : 0x00);
    setR3(c.r3);
    EXPECT_EQ(frame(commandStatus, c.byte), c.writes);
}

// An enable is 0x80 to 0x8F and its low four bits go into R3, together with 0x90, while 0x20 is
// kept: 0x85 on 0x2F gives 0x20 + 0x90 + 0x05 = 0xB5. Unconfigure and disable clear just 0x10, so
// 0xB5 becomes 0xA5 and the rest of the setup remains. Enable and disable concern listeners;
// unconfigure concerns every device on the loop. 0x90 is the first byte past the enables and
// touches nothing.
INSTANTIATE_TEST_SUITE_P(
    Frames, ParallelPoll,
    testing::Values(ParallelPollCase{.name = "Enable",
                                     .listener = 1,
                                     .byte = 0x85,
                                     .r3 = 0x2F,
                                     .writes = {portWrite(R3, 0xB5), portWrite(R0, 0x14)}},
                    ParallelPollCase{.name = "EnableFirst",
                                     .listener = 1,
                                     .byte = 0x80,
                                     .r3 = 0x00,
                                     .writes = {portWrite(R3, 0x90), portWrite(R0, 0x14)}},
                    ParallelPollCase{.name = "EnableKeepsRequest",
                                     .listener = 1,
                                     .byte = 0x8F,
                                     .r3 = 0x20,
                                     .writes = {portWrite(R3, 0xBF), portWrite(R0, 0x14)}},
                    ParallelPollCase{.name = "EnableNotListener",
                                     .listener = 0,
                                     .byte = 0x85,
                                     .r3 = 0x2F,
                                     .writes = {portWrite(R0, 0x04)}},
                    ParallelPollCase{.name = "NotAnEnable",
                                     .listener = 1,
                                     .byte = 0x90,
                                     .r3 = 0x2F,
                                     .writes = {portWrite(R0, 0x14)}},
                    ParallelPollCase{.name = "Unconfigure",
                                     .listener = 1,
                                     .byte = 0x15,
                                     .r3 = 0xB5,
                                     .writes = {portWrite(R3, 0xA5), portWrite(R0, 0x14)}},
                    ParallelPollCase{.name = "UnconfigureNotListener",
                                     .listener = 0,
                                     .byte = 0x15,
                                     .r3 = 0x35,
                                     .writes = {portWrite(R3, 0x25), portWrite(R0, 0x04)}},
                    ParallelPollCase{.name = "Disable",
                                     .listener = 1,
                                     .byte = 0x05,
                                     .r3 = 0xB5,
                                     .writes = {portWrite(R3, 0xA5), portWrite(R0, 0x14)}},
                    ParallelPollCase{.name = "DisableNotListener",
                                     .listener = 0,
                                     .byte = 0x05,
                                     .r3 = 0xB5,
                                     .writes = {portWrite(R0, 0x04)}}),
    ByName{});

// --- Device clear

struct DeviceClearCase {
    const char* name;
    std::uint8_t byte;
    int listener;
    // Whether the command applies to this device. The screen and the abort go together: either
    // both happen or neither does.
    bool clears;
};

class DeviceClear : public LoopDevice, public testing::WithParamInterface<DeviceClearCase> {};

// The abort is an exception that leaves handleFrame, so the work under way is given up from inside
// the frame handler. Everything the command owes the loop therefore has to be finished before the
// throw.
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
        // The throw skipped the assignment above, so the writes are taken from the log directly.
        writes = ports.writes();
    }
    // The done mark is expected in the throwing cases too. If the abort came before it, the
    // command would stay unfinished on the card.
    EXPECT_EQ(writes, c.listener ? doneAsListener : doneOtherwise);
    EXPECT_EQ(code, c.clears ? core::abortDeviceClear : 0);
    // Looks for the sequence anywhere in the output, since the machine may have written other text
    // before it.
    EXPECT_EQ(output->text().find("\x1bh\x1bJ") != std::string::npos, c.clears);
}

// DCL, 0x14, clears every device, so the listener flag makes no difference to it. SDC, 0x04, is
// meant for listeners; to any other device it is an ordinary command that gets its done mark and
// nothing more.
INSTANTIATE_TEST_SUITE_P(
    Frames, DeviceClear,
    testing::Values(
        DeviceClearCase{.name = "DclToListener", .byte = 0x14, .listener = 1, .clears = true},
        DeviceClearCase{.name = "DclToOthers", .byte = 0x14, .listener = 0, .clears = true},
        DeviceClearCase{.name = "SdcToListener", .byte = 0x04, .listener = 1, .clears = true},
        DeviceClearCase{.name = "SdcToOthers", .byte = 0x04, .listener = 0, .clears = false}),
    ByName{});

// --- Automatic addressing and loop power-down

struct AutoAddressCase {
    const char* name;
    std::int16_t ownAddress;
    // 0x80 plus the first address still free, as left by the devices earlier on the loop. 0x9F
    // means that none is left.
    std::uint8_t byte;
    std::int16_t ownAddressAfter;
    Writes writes;
};

class AutoAddress : public LoopDevice, public testing::WithParamInterface<AutoAddressCase> {};

// These are ready frames, so there is no done mark in R0: passing the frame on through R2 is the
// answer. The address goes to R4 before that, so the card knows it by the time the next device
// sees the frame.
TEST_P(AutoAddress, TakesTheFirstFreeAddress) {
    const AutoAddressCase& c = GetParam();
    loop::device.ownAddress = c.ownAddress;
    EXPECT_EQ(frame(readyStatus, c.byte), c.writes);
    EXPECT_EQ(loop::device.ownAddress, c.ownAddressAfter);
}

// A device without an address takes the offered one and passes on the next: 0x85 gives it address
// 5 and goes on as 0x86. The last address, 30, goes on as 0x9F, and that byte is then passed on
// unchanged by the devices after it. A device that has an address already passes the frame on as
// it came, so it does not use up a second one.
INSTANTIATE_TEST_SUITE_P(
    Frames, AutoAddress,
    testing::Values(AutoAddressCase{.name = "First",
                                    .ownAddress = -1,
                                    .byte = 0x80,
                                    .ownAddressAfter = 0,
                                    .writes = {portWrite(R4, 0x00), portWrite(R2, 0x81)}},
                    AutoAddressCase{.name = "Fifth",
                                    .ownAddress = -1,
                                    .byte = 0x85,
                                    .ownAddressAfter = 5,
                                    .writes = {portWrite(R4, 0x05), portWrite(R2, 0x86)}},
                    AutoAddressCase{.name = "Last",
                                    .ownAddress = -1,
                                    .byte = 0x9E,
                                    .ownAddressAfter = 30,
                                    .writes = {portWrite(R4, 0x1E), portWrite(R2, 0x9F)}},
                    AutoAddressCase{.name = "NoneLeft",
                                    .ownAddress = -1,
                                    .byte = 0x9F,
                                    .ownAddressAfter = -1,
                                    .writes = {portWrite(R2, 0x9F)}},
                    AutoAddressCase{.name = "AlreadyAddressed",
                                    .ownAddress = 3,
                                    .byte = 0x85,
                                    .ownAddressAfter = 3,
                                    .writes = {portWrite(R2, 0x85)}}),
    ByName{});

// 0x9A takes the address away in both places: ownAddress becomes -1 and R4 gets 0x1F, which is 31
// and so outside the range of real addresses. If ownAddress kept its 7, the device would pass the
// next auto address frame on unchanged and stay without an address on the card.
TEST_F(LoopDevice, UnaddressingFreesTheAddressForTheNextAutoAddress) {
    loop::device.ownAddress = 7;
    EXPECT_EQ(frame(commandStatus, 0x9A), (Writes{portWrite(R4, 0x1F), portWrite(R0, 0x04)}));
    EXPECT_EQ(loop::device.ownAddress, -1);
    EXPECT_EQ(frame(readyStatus, 0x85), (Writes{portWrite(R4, 0x05), portWrite(R2, 0x86)}));
    EXPECT_EQ(loop::device.ownAddress, 5);
}

// Power-down, 0x9B, clears the record of loop activity and needs no other write than the done
// mark. The starting value merely has to differ from 0 for the change to be seen.
TEST_F(LoopDevice, LoopPowerDownForgetsLoopActivity) {
    loop::port.loopActive = 0x84;
    EXPECT_EQ(frame(commandStatus, 0x9B), (Writes{portWrite(R0, 0x04)}));
    EXPECT_EQ(loop::port.loopActive, 0);
}

// The loop waits for the done mark whether or not the device understands a command, so even an
// unknown one gets it. The bytes are picked from several command ranges, and state is carried from
// one to the next, so a side effect of any of them would show in the mode or the messages at the
// end.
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
    // Decides whether the device owns the question. The same byte is either answered by the talker
    // or passed on untouched by everyone else.
    int talker;
    std::uint8_t byte;
    int talkerAfter;
    // Empty when the talker takes a question: the frame is not passed on, and the answer follows
    // later through sendNextByte.
    Writes writes;
};

class ReadyFrames : public LoopDevice, public testing::WithParamInterface<ReadyCase> {};

// Checks just the moment the frame arrives, not the bytes sent afterwards. A talker that passed
// its question on as well as answering it would put two frames on the loop, so the list of writes
// matters as much as the new state.
TEST_P(ReadyFrames, OnlyTheIdleTalkerTakesItsQuestions) {
    const ReadyCase& c = GetParam();
    loop::device.talkerState = c.talker;
    EXPECT_EQ(frame(readyStatus, c.byte), c.writes);
    EXPECT_EQ(loop::device.talkerState, c.talkerAfter);
}

// The questions are 0x60 for SDA, 0x61 for SST, 0x62 for SDI and 0x63 for SAI. SDA leads to the
// send queue, SST to the reply queue; SST also writes R0, which is 0x00 here. 0x64 is the first
// byte past the questions and is passed on even by the talker, as are 0x00, 0x40, 0x41 and 0x42.
// An NRD that meets a sending talker is passed on too, but leaves it idle.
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
    // Turned into a handle by the test, because the status bit depends on there being one and not
    // on which it is.
    bool printer;
    std::uint8_t linkMode;
    std::uint8_t status;
};

class StatusAnswer : public LoopDevice, public testing::WithParamInterface<StatusCase> {};

// The status byte gathers four separate pieces of state. Reporting it also settles the service
// request, so a second status question would not report the same request again.
TEST_P(StatusAnswer, SendsOneStatusByteAndDropsTheRequest) {
    const StatusCase& c = GetParam();
    loop::port.serviceRequest = c.serviceRequest;
    core::state.logState = c.logState;
    // Only whether a printer is open counts; the handle is never used here.
    core::state.printer = c.printer ? 99 : platform::noFile;
    core::state.linkMode = c.linkMode;
    loop::device.talkerState = loop::idleTalker;
    // Starts with the talker bit and with 0x08 and 0x04 set. The answer must keep 0x20, as the
    // device is still talker, and clear the other two, which leaves 0x20.
    setR0(0x2C);
    EXPECT_EQ(frame(readyStatus, 0x61), (Writes{portWrite(R0, 0x20)}));
    // Has to come before the test ends: TearDown closes whatever handle it finds here, and 99 was
    // never opened.
    core::state.printer = platform::noFile;
    EXPECT_EQ(loop::port.serviceRequest, 0);
    EXPECT_EQ(loop::device.talkerState, loop::sendingReplyQueue);
    // The reply queue is sent like any other data, with class 0x00, and closed by an ETO.
    EXPECT_EQ(talkerFrames(), (std::vector<std::pair<int, int>>{{0x00, c.status}, etoFrame}));
}

// The byte is a sum: 0x40 for a service request, 0x10 for a log that is active or waits for its
// name, 0x08 for an open printer, and the link mode in the low three bits. With everything set and
// the mode waiting, that is 0x40 + 0x10 + 0x08 + 0x05 = 0x5D. The modes give 0 for idle, 1 for
// receiving, 3 for a download and 7 for the loop selection.
INSTANTIATE_TEST_SUITE_P(Bits, StatusAnswer,
                         testing::Values(StatusCase{.name = "Everything",
                                                    .serviceRequest = 1,
                                                    .logState = core::logActive,
                                                    .printer = true,
                                                    .linkMode = core::linkRemoteWaiting,
                                                    .status = 0x5D},
                                         StatusCase{.name = "Nothing",
                                                    .serviceRequest = 0,
                                                    .logState = core::logOff,
                                                    .printer = false,
                                                    .linkMode = core::linkIdleLocal,
                                                    .status = 0x00},
                                         StatusCase{.name = "NameAwaited",
                                                    .serviceRequest = 0,
                                                    .logState = core::logNameAwaited,
                                                    .printer = false,
                                                    .linkMode = core::linkIdleLocal,
                                                    .status = 0x10},
                                         StatusCase{.name = "LoopSelection",
                                                    .serviceRequest = 0,
                                                    .logState = core::logOff,
                                                    .printer = false,
                                                    .linkMode = core::linkSelectLoop,
                                                    .status = 0x07},
                                         StatusCase{.name = "RequestDuringDownload",
                                                    .serviceRequest = 1,
                                                    .logState = core::logOff,
                                                    .printer = false,
                                                    .linkMode = core::linkDownload,
                                                    .status = 0x43},
                                         StatusCase{.name = "PrinterWhileReceiving",
                                                    .serviceRequest = 0,
                                                    .logState = core::logOff,
                                                    .printer = true,
                                                    .linkMode = core::linkRemoteReceive,
                                                    .status = 0x09}),
                         ByName{});

// The question itself writes nothing; the answer waits in the reply queue. Once the ETO is out the
// talker is idle again and ready for another question, without having to be addressed anew.
TEST_F(LoopDevice, DeviceIdAnswerEndsWithCarriageReturnLineFeedThenEto) {
    loop::device.talkerState = loop::idleTalker;
    EXPECT_EQ(frame(readyStatus, 0x62), Writes{});
    auto expected = dataFrames("PCIBM\r\n");
    expected.push_back(etoFrame);
    EXPECT_EQ(talkerFrames(), expected);
    EXPECT_EQ(loop::device.talkerState, loop::idleTalker);
}

// The whole answer is the byte 0x4E, with no line end after it, unlike the device identifier.
TEST_F(LoopDevice, AccessoryIdAnswerIsOneByte) {
    loop::device.talkerState = loop::idleTalker;
    EXPECT_EQ(frame(readyStatus, 0x63), Writes{});
    EXPECT_EQ(talkerFrames(), (std::vector<std::pair<int, int>>{{0x00, 0x4E}, etoFrame}));
}

// An answer that was broken off leaves its tail in the reply queue. Unless that is thrown away,
// the next answer would begin with the rest of the old one.
TEST_F(LoopDevice, ANewQuestionDiscardsTheUnfinishedAnswer) {
    loop::device.talkerState = loop::idleTalker;
    frame(readyStatus, 0x62);
    // Two of the identifier answer's seven bytes go out, so five are left in the queue when the
    // transfer is broken off.
    loop::sendNextByte();
    loop::sendNextByte();
    // The frame that comes back differs from the byte just sent, which ends the transfer and
    // leaves the talker idle. That step does not empty the reply queue itself; the new question
    // has to.
    ports.queueValues(R2, {0x00});
    loop::handleReturnedFrame();
    ASSERT_EQ(loop::device.talkerState, loop::idleTalker);
    frame(readyStatus, 0x63);
    // Any byte left over from the identifier would appear ahead of 0x4E here.
    EXPECT_EQ(talkerFrames(), (std::vector<std::pair<int, int>>{{0x00, 0x4E}, etoFrame}));
}

// SDA makes the talker send what is in the send queue. Three calls are needed for two bytes,
// because the end of the queue is noticed in a call of its own, and that call sends the ETO.
TEST_F(LoopDevice, SdaSendsTheSendQueueThenEto) {
    loop::device.talkerState = loop::idleTalker;
    loop::sendQueue.put('A');
    loop::sendQueue.put('B');
    frame(readyStatus, 0x60);
    ports.clearLog();
    for (int i = 0; i < 3; ++i) {
        loop::sendNextByte();
    }
    // The third call announces a data frame with 0x00 before it finds the queue empty, then
    // switches the class to 0xA0 for the ETO. Both R1 writes come before the byte, since writing
    // R2 is what sends the frame with the class set at that moment.
    EXPECT_EQ(ports.writes(), (Writes{portWrite(R1, 0x00), portWrite(R2, 'A'), portWrite(R1, 0x00),
                                      portWrite(R2, 'B'), portWrite(R1, 0x00), portWrite(R1, 0xA0),
                                      portWrite(R2, 0x40)}));
    // The ETO is remembered like a data byte, so that its return can be compared with what was
    // sent.
    EXPECT_EQ(loop::device.lastSentByte, 0x40);
    EXPECT_EQ(loop::device.talkerState, loop::idleTalker);
    EXPECT_TRUE(loop::sendQueue.isEmpty());
}

// The service loop may call sendNextByte at any time, so it must do nothing outside a transfer.
// Even reads are ruled out here, as the whole access log is compared and not just the writes. The
// queued byte stays for a later SDA.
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
    // The byte of the closing ready frame: 0x40, an ETO, if the frame came back as it was sent, or
    // 0x41, an ETE, if it was changed on its way round the loop.
    std::uint8_t answer;
};

class ReturnedFrame : public LoopDevice, public testing::WithParamInterface<ReturnedCase> {};

// A frame that comes back early ends the transfer: the talker sends its closing frame and goes
// idle, with the rest of the send queue untouched. A later SDA can then go on from the next unsent
// byte.
TEST_P(ReturnedFrame, EndsTheTransferKeepingUnsentBytes) {
    const ReturnedCase& c = GetParam();
    loop::device.talkerState = loop::sendingSendQueue;
    loop::device.lastSentByte = c.lastSent;
    // Stands for a byte not yet sent. The closing frame must go out ahead of it and must not take
    // it from the queue.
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

// The comparison is the same for data bytes and for the ETO. In ChangedEto the byte that returns
// is 0x41, and the answer is 0x41 because it differs from the 0x40 sent, not because it is copied.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ReturnedFrame,
    testing::Values(
        ReturnedCase{.name = "Same", .lastSent = 'A', .returned = 'A', .answer = 0x40},
        ReturnedCase{.name = "Changed", .lastSent = 'A', .returned = 'B', .answer = 0x41},
        ReturnedCase{.name = "SameEto", .lastSent = 0x40, .returned = 0x40, .answer = 0x40},
        ReturnedCase{.name = "ChangedEto", .lastSent = 0x40, .returned = 0x41, .answer = 0x41}),
    ByName{});

// Interface clear takes away the roles on the loop, listener and talker, and nothing more. The
// address, the remote flags, the link mode and the unsent bytes survive, so the device can be
// addressed again without being set up anew.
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
    // Of the old R0 value at most 0x08 and 0x04 remain, and 0x02 is set: 0x3C gives 0x0C + 0x02 =
    // 0x0E, and 0xF7, where 0x08 is clear, gives 0x04 + 0x02 = 0x06. The second value also has the
    // bits 0x80, 0x40 and 0x01 set, to show that they are dropped.
    for (auto [r0, written] : {std::pair<std::uint8_t, std::uint8_t>{0x3C, 0x0E}, {0xF7, 0x06}}) {
        setR0(r0);
        ports.queueValues(R2, {0x90});
        ports.clearLog();
        loop::handleInterfaceClear();
        EXPECT_EQ(ports.writes(), (Writes{portWrite(R0, written)}));
    }
    // The byte of the clearing frame is read from R2 and remembered, even though nothing is passed
    // on through R2.
    EXPECT_EQ(loop::device.lastFrameByte, 0x90);
    EXPECT_EQ(loop::device.listener, 0);
    EXPECT_EQ(loop::device.talkerState, loop::notTalker);
    EXPECT_EQ(loop::device.ownAddress, 4);
    EXPECT_EQ(loop::device.remote, 1);
    EXPECT_EQ(loop::device.renSeen, 1);
    EXPECT_EQ(core::state.linkMode, core::linkRemoteReceive);
    std::uint8_t byte = 0;
    // The first byte put in still comes out first, so the clear neither emptied the queue nor took
    // a byte from it.
    EXPECT_TRUE(loop::sendQueue.get(byte));
    EXPECT_EQ(byte, 'x');
}

// The handheld that sends interface clear while a transfer waits on the loop
// has given the transfer up: it is aborted, after the clear has been done.
TEST_F(LoopDevice, InterfaceClearAbortsARunningTransfer) {
    // Runs the same clear without and with a transfer. The register write and the lost listener
    // role are the same in both; the abort is the one difference.
    for (const bool running : {false, true}) {
        loop::device.listener = 1;
        loop::device.talkerState = loop::sendingSendQueue;
        setR0(0x3C);
        ports.queueValues(R2, {0x90});
        ports.clearLog();
        int code = 0;
        try {
            // An optional lets the scope exist in one round and not in the other. It is declared
            // inside the try block, so a throw destroys it before the handler runs.
            std::optional<loop::TransferScope> transfer;
            if (running) {
                transfer.emplace();
            }
            loop::handleInterfaceClear();
        } catch (const core::Abort& abort) {
            code = abort.code;
        }
        EXPECT_EQ(code, running ? core::abortTransfer : 0) << running;
        // The write is there in the aborted round as well, which shows that the clear is finished
        // on the card before the exception is thrown.
        EXPECT_EQ(ports.writes(), (Writes{portWrite(R0, 0x0E)})) << running;
        EXPECT_EQ(loop::device.listener, 0) << running;
        EXPECT_EQ(loop::device.transferRunning, 0) << "the scope ends with the abort";
    }
}

// A transfer may call another that opens a scope of its own. When the inner one ends, the outer is
// still running, and an interface clear must still abort it.
TEST(TransferScope, MarksATransferWhileItLivesAndNests) {
    // This test has no fixture, so it loads the state itself; otherwise transferRunning would be
    // whatever an earlier test left.
    program::loadProgramState();
    {
        const loop::TransferScope outer;
        {
            const loop::TransferScope inner;
            // With two scopes alive the value is 1 and not 2: it is a flag, not a count of the
            // scopes.
            EXPECT_EQ(loop::device.transferRunning, 1);
        }
        // The end of the inner scope must bring back the value it found, not simply clear the
        // flag.
        EXPECT_EQ(loop::device.transferRunning, 1);
    }
    EXPECT_EQ(loop::device.transferRunning, 0);
}

}  // namespace
