#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_process.h"
#include "program/program_load.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_ports.h"

namespace {

using platform::PortAddress;
using testsupport::ByName;
using testsupport::PortAccess;
using testsupport::portRead;
using testsupport::portWrite;
using testsupport::PrintTo;

loop::PortMap baseLayout(PortAddress base) {
    return testsupport::cardPortMap(base);
}

// The registers lie two apart from 0x21, unlike the card's consecutive ones. R6 is not filled in
// here, because its address is derived: 0x21 + 2 * 6 = 0x2D, as the layout test expects.
loop::PortMap miniLayout() {
    loop::PortMap map;
    map.r0 = 0x21;
    map.r1 = 0x23;
    map.r2 = 0x25;
    map.r3 = 0x27;
    map.r4 = 0x29;
    map.r7 = 0x2F;
    return map;
}

// These must agree with baseLayout(R0), which the fixture installs, or scripted values would sit
// at addresses the code does not read.
constexpr PortAddress R0 = 0x1700;
constexpr PortAddress R1 = 0x1701;
constexpr PortAddress R2 = 0x1702;
constexpr PortAddress R3 = 0x1703;
constexpr PortAddress R4 = 0x1704;
constexpr PortAddress R6 = 0x1706;
constexpr PortAddress R7 = 0x1707;

class ChipAccess : public testing::Test {
  protected:
    void SetUp() override {
        program::loadProgramState();
        loop::port.portMap = baseLayout(R0);
        ports.attach();
    }

    // The missing-card message goes to the DOS console, so these tests need
    // a machine behind the platform; the fake ports stay in front of it.
    void attachMachine() {
        // Kept in the fixture rather than in a local, so what it owns lasts until the test ends.
        hostMachine = testsupport::attachCardlessMachine();
        output = hostMachine.output;
        ports.attach();
    }

    // The exit status when the call ended the program, else -1.
    template <typename Call>
    int exitStatusOf(Call call) {
        try {
            call();
        } catch (const platform::ProgramExit& exit) {
            return exit.status;
        }
        // Means "returned normally", so the helper cannot tell this apart from a program that
        // exits with status -1.
        return -1;
    }

    testsupport::RecordingPorts ports;
    testsupport::RecordedMachine hostMachine;
    // Null until attachMachine() has run; a test that checks console text must call that first.
    testsupport::RecordingFrontend* output = nullptr;
};

struct CardCheckCase {
    std::uint8_t r7;
    bool accepted;
};

// The int{} matters: a std::uint8_t would be streamed as a character, while this prints 0x3F as
// 63.
void PrintTo(const CardCheckCase& c, std::ostream* out) {
    *out << "R7 " << int{c.r7};
}

class CardCheck : public ChipAccess, public testing::WithParamInterface<CardCheckCase> {};

// An accepted card is read once at R7 and then set up in a fixed order: R0, R7, R3, R4. A refused
// one ends the program with status 1 after that single read, which is why the call is wrapped in
// exitStatusOf().
TEST_P(CardCheck, ResetsAndSetsUpOnlyAnIdentifiedCard) {
    const CardCheckCase& c = GetParam();
    attachMachine();
    ports.setValue(R7, c.r7);
    const int status = exitStatusOf([] { loop::startChip(); });
    if (c.accepted) {
        EXPECT_EQ(status, -1);
        EXPECT_EQ(
            ports.accesses(),
            (std::vector<PortAccess>{portRead(R7, c.r7), portWrite(R0, 0x01), portWrite(R7, 0x00),
                                     portWrite(R3, 0x00), portWrite(R4, 0x1F)}));
        EXPECT_EQ(output->text(), "");
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(ports.accesses(), (std::vector<PortAccess>{portRead(R7, c.r7)}))
            << "nothing is written to a card that fails the check";
        EXPECT_EQ(output->text(), "ERROR: no TALVOR card at address 1700\r\n");
    }
}

// The card passes when the low six bits of R7 are all set; the top two are ignored. 0x3F and 0x7F
// pass, 0x3E fails on bit 0, and 0xDF fails on bit 5 although both top bits are set.
INSTANTIATE_TEST_SUITE_P(LowSixBits, CardCheck,
                         testing::Values(CardCheckCase{.r7 = 0xFF, .accepted = true},
                                         CardCheckCase{.r7 = 0x3F, .accepted = true},
                                         CardCheckCase{.r7 = 0x7F, .accepted = true},
                                         CardCheckCase{.r7 = 0x3E, .accepted = false},
                                         CardCheckCase{.r7 = 0x1F, .accepted = false},
                                         CardCheckCase{.r7 = 0xDF, .accepted = false},
                                         CardCheckCase{.r7 = 0x00, .accepted = false}),
                         testsupport::ByPrinted());

struct MissingCardCase {
    loop::PortMap map;
    const char* text;
};

void PrintTo(const MissingCardCase& c, std::ostream* out) {
    *out << c.text;
}

class MissingCardMessage : public ChipAccess,
                           public testing::WithParamInterface<MissingCardCase> {};

// The address comes from r0 of the current map, without prefix or padding: 0x3E0 gives "3E0" and
// zero gives a single "0". The map is replaced after the fixture's own, so the default 1700 cannot
// appear by accident.
TEST_P(MissingCardMessage, ShowsTheFirstRegisterInUpperCaseHex) {
    attachMachine();
    loop::port.portMap = GetParam().map;
    EXPECT_EQ(exitStatusOf([] { loop::reportMissingCard(); }), 1);
    EXPECT_EQ(output->text(),
              std::string("ERROR: no TALVOR card at address ") + GetParam().text + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Addresses, MissingCardMessage,
                         testing::Values(MissingCardCase{.map = baseLayout(0x98), .text = "98"},
                                         MissingCardCase{.map = baseLayout(0x1700), .text = "1700"},
                                         MissingCardCase{.map = miniLayout(), .text = "21"},
                                         MissingCardCase{.map = baseLayout(0x3E0), .text = "3E0"},
                                         MissingCardCase{.map = baseLayout(0x0), .text = "0"}),
                         testsupport::ByPrinted());

struct PresenceCase {
    const char* name;
    std::uint8_t r1;
    // Handed out in order, one for each R6 read. Empty where the status in R1 already rules the
    // card out and R6 must stay untouched.
    std::vector<std::uint8_t> r6Reads;
    int present;
    std::vector<PortAccess> accesses;
};

class PresenceTest : public ChipAccess, public testing::WithParamInterface<PresenceCase> {};

TEST_P(PresenceTest, ChecksTheStatusThenBothScratchPatterns) {
    const PresenceCase& c = GetParam();
    ports.setValue(R1, c.r1);
    for (std::uint8_t value : c.r6Reads) {
        ports.queueValues(R6, {value});
    }
    EXPECT_EQ(loop::cardPresent(), c.present);
    EXPECT_EQ(ports.accesses(), c.accesses);
}

// The status passes when its low five bits are exactly 0x01: 0xE1 is accepted, while 0x05 and 0x11
// fail despite bit 0. The check stops at the first mismatch. The second pattern is needed because
// a register stuck at 0xFF would pass the first one and is only caught when 0xAA reads back as
// 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceTest,
    testing::Values(
        PresenceCase{.name = "Present",
                     .r1 = 0x01,
                     .r6Reads = {0xFF, 0xAA},
                     .present = 1,
                     .accesses = {portRead(R1, 0x01), portWrite(R6, 0xFF), portRead(R6, 0xFF),
                                  portWrite(R6, 0xAA), portRead(R6, 0xAA)}},
        PresenceCase{.name = "ClassBitsDoNotMatter",
                     .r1 = 0xE1,
                     .r6Reads = {0xFF, 0xAA},
                     .present = 1,
                     .accesses = {portRead(R1, 0xE1), portWrite(R6, 0xFF), portRead(R6, 0xFF),
                                  portWrite(R6, 0xAA), portRead(R6, 0xAA)}},
        PresenceCase{.name = "NotReady",
                     .r1 = 0x00,
                     .r6Reads = {},
                     .present = 0,
                     .accesses = {portRead(R1, 0x00)}},
        PresenceCase{.name = "EventPending",
                     .r1 = 0x05,
                     .r6Reads = {},
                     .present = 0,
                     .accesses = {portRead(R1, 0x05)}},
        PresenceCase{.name = "InterfaceClearPending",
                     .r1 = 0x11,
                     .r6Reads = {},
                     .present = 0,
                     .accesses = {portRead(R1, 0x11)}},
        PresenceCase{.name = "FirstPatternLost",
                     .r1 = 0x01,
                     .r6Reads = {0xFE},
                     .present = 0,
                     .accesses = {portRead(R1, 0x01), portWrite(R6, 0xFF), portRead(R6, 0xFE)}},
        PresenceCase{.name = "SecondPatternLost",
                     .r1 = 0x01,
                     .r6Reads = {0xFF, 0xFF},
                     .present = 0,
                     .accesses = {portRead(R1, 0x01), portWrite(R6, 0xFF), portRead(R6, 0xFF),
                                  portWrite(R6, 0xAA), portRead(R6, 0xFF)}}),
    ByName{});

TEST_F(ChipAccess, ReleaseClearsTheFirstRegisterAndStopResetsTheChip) {
    loop::releaseChip();
    EXPECT_EQ(ports.accesses(), (std::vector<PortAccess>{portWrite(R0, 0x00)}));
    // Without this the release write would still be in the log and the second comparison would
    // fail.
    ports.clearLog();
    loop::stopChip();
    EXPECT_EQ(ports.accesses(),
              (std::vector<PortAccess>{portWrite(R0, 0x01), portWrite(R7, 0x01)}));
}

// The registers of both layouts, R5 excepted.
struct LayoutCase {
    const char* name;
    loop::PortMap map;
    // Compared as a whole, so both a stray address and a register that was never reached fail the
    // test.
    std::set<PortAddress> registers;
};

class LayoutTest : public ChipAccess, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, EveryAccessHitsAUsedRegister) {
    const LayoutCase& c = GetParam();
    loop::port.portMap = c.map;
    const PortAddress r1 = c.map.r1;
    const PortAddress r6 = c.map.registerAddress(6);
    // R6 returns what was last written, so both scratch patterns survive and cardPresent() gives
    // 1.
    ports.echoWrites(r6, 0x00);
    // The first value is for cardPresent(); the rest are four pairs, one for each poll, of a
    // discarded read and the status that counts. The statuses are 0x14 (clear), 0x04 (frame), 0x02
    // (returned frame) and 0x01 (output ready). An extra R1 read anywhere would shift the pairs.
    ports.queueValues(r1, {0x01, 0x00, 0x14, 0x00, 0x04, 0x00, 0x02, 0x00, 0x01});
    ports.setValue(c.map.r7, 0xFF);
    loop::startChip();
    EXPECT_EQ(loop::cardPresent(), 1);
    loop::releaseChip();
    loop::port.serviceRequest = 1;
    loop::device.talkerState = loop::sendingSendQueue;
    for (int poll = 0; poll < 4; ++poll) {
        loop::servicePoll();
    }
    loop::stopChip();
    // A set drops order and repeats, since only the addresses matter here.
    std::set<PortAddress> touched;
    for (const PortAccess& access : ports.accesses()) {
        touched.insert(access.address);
    }
    EXPECT_EQ(touched, c.registers);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    testing::Values(LayoutCase{.name = "CardAt300",
                               .map = baseLayout(0x300),
                               .registers = {0x300, 0x301, 0x302, 0x303, 0x304, 0x306, 0x307}},
                    LayoutCase{.name = "BuiltIn",
                               .map = miniLayout(),
                               .registers = {0x21, 0x23, 0x25, 0x27, 0x29, 0x2D, 0x2F}}),
    ByName{});

// One poll with a given status. Every handler leaves a different trace: the
// interface clear writes R0, a data frame is passed on through R2, a returned
// frame is answered with ETO, talker output sends the queued byte.
struct PollCase {
    const char* name;
    std::uint8_t status;
    std::vector<PortAccess> event;
    // True for the clear, frame and returned-frame events, which store the status in loopActive.
    // Talker output and an idle poll leave the old value.
    bool loopActiveSet;
};

const std::vector<PortAccess> interfaceClear{portRead(R2, 0x41), portRead(R0, 0x00),
                                             portWrite(R0, 0x06)};
const std::vector<PortAccess> dataFrame{portRead(R2, 0x41), portWrite(R2, 0x41)};
// The answer is written as two parts, R1 first and then R2. A data frame that is passed on needs
// only the R2 write.
const std::vector<PortAccess> returnedFrame{portRead(R2, 0x41), portWrite(R1, 0xA0),
                                            portWrite(R2, 0x40)};
const std::vector<PortAccess> talkerOutput{portWrite(R1, 0x00), portWrite(R2, 'X')};

class PollOrder : public ChipAccess, public testing::WithParamInterface<PollCase> {};

// The poll first rewrites R3 and R0, then reads R1 twice. The discarded value 0x17 has the bits of
// all four events set, so code that acted on it would run the interface clear and leave the wrong
// trace.
TEST_P(PollOrder, HandlesAtMostOneEventByPriority) {
    const PollCase& c = GetParam();
    ports.echoWrites(R0, 0x00);
    ports.echoWrites(R3, 0x00);
    // The first R1 read is thrown away; only the second counts.
    ports.queueValues(R1, {0x17, c.status});
    ports.setValue(R2, 0x41);
    loop::device.talkerState = loop::sendingSendQueue;
    // Equal to the value R2 returns, so the returned-frame cases see the byte that was last sent.
    loop::device.lastSentByte = 0x41;
    loop::sendQueue.put('X');
    // A marker that equals none of the statuses in the table, so an unwanted store shows up.
    loop::port.loopActive = 0x99;

    loop::servicePoll();

    std::vector<PortAccess> expected{portRead(R3, 0x00), portWrite(R3, 0x00),
                                     portRead(R0, 0x00), portWrite(R0, 0x00),
                                     portRead(R1, 0x17), portRead(R1, c.status)};
    expected.insert(expected.end(), c.event.begin(), c.event.end());
    EXPECT_EQ(ports.accesses(), expected);
    EXPECT_EQ(loop::port.loopActive, c.loopActiveSet ? c.status : 0x99);
}

// The priority runs from 0x10 (clear) through 0x04 (frame) and 0x02 (returned) down to 0x01
// (output). Thus 0x06 is handled as a frame and 0x03 as a returned frame. The remaining bits, as
// in 0xC8, trigger nothing.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PollOrder,
    testing::Values(
        PollCase{.name = "Nothing", .status = 0x00, .event = {}, .loopActiveSet = false},
        PollCase{.name = "OtherBitsOnly", .status = 0xC8, .event = {}, .loopActiveSet = false},
        PollCase{.name = "OutputReadyAlone",
                 .status = 0x01,
                 .event = talkerOutput,
                 .loopActiveSet = false},
        PollCase{.name = "OutputReadyWithOtherBits",
                 .status = 0x09,
                 .event = talkerOutput,
                 .loopActiveSet = false},
        PollCase{
            .name = "FrameOverOutput", .status = 0x05, .event = dataFrame, .loopActiveSet = true},
        PollCase{.name = "ClearOverFrame",
                 .status = 0x14,
                 .event = interfaceClear,
                 .loopActiveSet = true},
        PollCase{
            .name = "ClearOverAll", .status = 0x17, .event = interfaceClear, .loopActiveSet = true},
        PollCase{.name = "ClearOverReturned",
                 .status = 0x12,
                 .event = interfaceClear,
                 .loopActiveSet = true},
        PollCase{
            .name = "FrameOverReturned", .status = 0x06, .event = dataFrame, .loopActiveSet = true},
        PollCase{.name = "ReturnedOverOutput",
                 .status = 0x03,
                 .event = returnedFrame,
                 .loopActiveSet = true},
        PollCase{
            .name = "Returned", .status = 0x02, .event = returnedFrame, .loopActiveSet = true}),
    ByName{});

struct RequestCase {
    int serviceRequest;
    std::uint8_t r0;
    std::uint8_t r3;
    std::uint8_t r0Written;
    std::uint8_t r3Written;
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << "request " << c.serviceRequest << " R0 " << int{c.r0} << " R3 " << int{c.r3};
}

class ServiceRequestCopy : public ChipAccess, public testing::WithParamInterface<RequestCase> {};

// Only writes are compared, and R3 must come before R0. The values read are scripted, so the test
// shows which bits survive the rewrite.
TEST_P(ServiceRequestCopy, WritesTheFlagAndClearsFrameDone) {
    const RequestCase& c = GetParam();
    ports.echoWrites(R0, c.r0);
    ports.echoWrites(R3, c.r3);
    // No event is pending in either R1 read, so no handler adds writes of its own.
    ports.setValue(R1, 0x00);
    loop::port.serviceRequest = c.serviceRequest;
    loop::servicePoll();
    EXPECT_EQ(ports.writes(),
              (std::vector<PortAccess>{portWrite(R3, c.r3Written), portWrite(R0, c.r0Written)}));
}

// In R3 the flag goes to bit 5 and the rest is kept: 0x10 becomes 0x30 with a request, 0x35
// becomes 0x15 without. In R0 the flag goes to bit 3 and bit 2 is cleared either way: 0x34 becomes
// 0x38 with a request, 0xFF becomes 0xF3 without. The third row starts with the request bits
// already set and keeps them.
INSTANTIATE_TEST_SUITE_P(
    Flags, ServiceRequestCopy,
    testing::Values(
        RequestCase{
            .serviceRequest = 1, .r0 = 0x34, .r3 = 0x10, .r0Written = 0x38, .r3Written = 0x30},
        RequestCase{
            .serviceRequest = 0, .r0 = 0x3C, .r3 = 0x35, .r0Written = 0x30, .r3Written = 0x15},
        RequestCase{
            .serviceRequest = 1, .r0 = 0x0C, .r3 = 0x20, .r0Written = 0x08, .r3Written = 0x20},
        RequestCase{
            .serviceRequest = 0, .r0 = 0xFF, .r3 = 0xFF, .r0Written = 0xF3, .r3Written = 0xDF}),
    testsupport::ByPrinted());

}  // namespace
