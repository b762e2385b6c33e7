/*
 * Plays scripts of register reads and writes against a chip joined to a fake link, then checks the
 * values read and the frames sent. A test puts frames into link.incoming, an R1 read makes the
 * chip take the next one, and whatever the chip passes on or originates collects in link.sent in
 * order. A held frame normally waits until it is answered through R0 or R2, so scripts poll, look
 * and then answer. The chip powers up in reset and takes nothing there, so tests that move frames
 * first write R0 with bit 0x01 clear.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "machine/chip.h"
#include "tests/support/fake_link.h"

namespace {

using machine::Chip;
using testsupport::FakeLink;
using wire::commandFrame;
using wire::dataFrame;
using wire::Frame;
using wire::identifyFrame;
using wire::readyFrame;

// Register numbers for Chip::read and Chip::write. The fields named r0 and r3 in the case tables
// are something else: they hold the byte to write to that register, as in put(r0, arrival.r0).
constexpr int r0 = 0, r1 = 1, r2 = 2, r3 = 3, r4 = 4, r5 = 5, r6 = 6, r7 = 7;

// Flags to OR onto a whole frame: dataFrame('Z') | end is one frame that carries both the byte and
// the flag.
constexpr Frame srq = wire::serviceRequestBit;
constexpr Frame end = wire::endBit;

// Bits of R0. Scripts write the whole byte, so a role that must last is written again together
// with frameDone, as in talker | frameDone.
constexpr std::uint8_t listener = 0x10;
constexpr std::uint8_t talker = 0x20;
constexpr std::uint8_t request = 0x08;
constexpr std::uint8_t frameDone = 0x04;

// One register access in a script: a write, or a read whose value is checked
// when `expect` holds one.
struct Access {
    bool isWrite;
    int reg;
    std::uint8_t value;
    // Zero is a value worth checking, as in expect(r1, 0x00), so "do not check" needs a state of
    // its own.
    std::optional<std::uint8_t> expect;
};

Access put(int reg, std::uint8_t value) {
    return {true, reg, value, std::nullopt};
}
// Reads for the side effect alone: an R1 read can take a frame from the link, and an R2 read lets
// a talker take over a held ready frame.
Access get(int reg) {
    return {false, reg, 0, std::nullopt};
}
Access expect(int reg, std::uint8_t value) {
    return {false, reg, 0, value};
}

// Runs the steps in order and goes on after a mismatch. A failure is reported at the check in
// here, not in the calling test, so the message names the step, counted from 0, and the register:
// a wrong third entry that reads R2 prints "step 2, R2".
void run(Chip& chip, const std::vector<Access>& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Access& access = script[i];
        if (access.isWrite) {
            chip.write(access.reg, access.value);
            continue;
        }
        const std::uint8_t value = chip.read(access.reg);
        if (access.expect) {
            EXPECT_EQ(value, *access.expect) << "step " << i << ", R" << access.reg;
        }
    }
}

TEST(ChipReset, PowersUpInResetWithTheCardCheckValues) {
    FakeLink link;
    Chip chip(link);
    // Loaded before any read, so the R1 read below would take the frame if reset did not prevent
    // it.
    link.incoming = {dataFrame('A')};
    EXPECT_TRUE(chip.inReset());
    run(chip, {expect(r1, 0x01), expect(r7, 0xFF), expect(r5, 0xFF), expect(r4, 0x1F)});
    EXPECT_EQ(link.incoming.size(), 1u) << "no frame is taken in reset";
    EXPECT_EQ(chip.loopAddress(), 0x1F);
}

// No R0 write comes first, so these registers must work while the chip is still in reset. R7 is
// the exception to reading back: it stays 0xFF after 0x00 is written. The value in R4 is also the
// loop address.
TEST(ChipReset, ScratchAndParallelPollRegistersReadBack) {
    FakeLink link;
    Chip chip(link);
    for (std::uint8_t pattern : std::vector<std::uint8_t>{0xFF, 0xAA, 0x00}) {
        run(chip, {put(r6, pattern), expect(r6, pattern), put(r3, pattern), expect(r3, pattern)});
    }
    run(chip, {put(r4, 7), expect(r4, 7), put(r7, 0x00), expect(r7, 0xFF)});
    EXPECT_EQ(chip.loopAddress(), 7);
}

TEST(ChipReset, ResetDropsEventsAndReadsReadyForOutput) {
    FakeLink link;
    Chip chip(link);
    link.incoming = {commandFrame(wire::frames::IFC)};
    // The clear shows as 0x95: command class 0x80, interface clear 0x10, frame held 0x04, ready
    // for output 0x01. Setting bit 0x01 of R0 then returns to reset, which drops the held frame
    // unsent and leaves R1 at 0x01.
    run(chip, {put(r0, 0x00), expect(r1, 0x80 | 0x10 | 0x04 | 0x01), put(r0, 0x01)});
    EXPECT_TRUE(chip.inReset());
    run(chip, {expect(r1, 0x01)});
    EXPECT_TRUE(link.sent.empty());
}

// A frame arrives with R0 and R3 set as given: what goes on at once, and what
// R1 shows.
struct Arrival {
    const char* name;
    std::uint8_t r0;
    std::uint8_t r3;
    Frame frame;
    std::optional<Frame> passedOn;  // none: held
    // Bit 0x04 means a frame is held and 0x01 ready for output; the upper bits give its kind. Data
    // has 0x00, plus 0x40 for the end flag or 0x20 for a service request, a command 0x80 and a
    // ready frame 0xA0. So a held 'Z' with the end flag reads 0x45, while a frame that was passed
    // on leaves just 0x01.
    std::uint8_t status;
};

// In the parallel poll rows, R3 bit 0x10 enables the response, 0x20 is the request, 0x08 the
// sense, and the low three bits choose the bit to set. The chip sets it when request and sense
// agree: 0x3B has both at 1 and bit 3, so identify 0x00 leaves as 0x08; 0x10 has both at 0 and bit
// 0, so 0x40 leaves as 0x41. This request is separate from the one in R0, which adds the
// service-request flag instead.
const Arrival arrivals[] = {
    {.name = "identify passed on",
     .r0 = 0x00,
     .r3 = 0x00,
     .frame = identifyFrame(0x00),
     .passedOn = identifyFrame(0x00),
     .status = 0x01},
    {.name = "identify with service request",
     .r0 = request,
     .r3 = 0x00,
     .frame = identifyFrame(0x00),
     .passedOn = identifyFrame(0x00) | srq,
     .status = 0x01},
    {.name = "parallel poll, requesting, sense 1, bit 3",
     .r0 = 0x00,
     .r3 = 0x20 | 0x10 | 0x08 | 0x03,
     .frame = identifyFrame(0x00),
     .passedOn = identifyFrame(0x08),
     .status = 0x01},
    {.name = "parallel poll, not requesting, sense 0, bit 0",
     .r0 = 0x00,
     .r3 = 0x10 | 0x00,
     .frame = identifyFrame(0x40),
     .passedOn = identifyFrame(0x41),
     .status = 0x01},
    {.name = "parallel poll, sense differs from request",
     .r0 = 0x00,
     .r3 = 0x10 | 0x08 | 0x02,
     .frame = identifyFrame(0x00),
     .passedOn = identifyFrame(0x00),
     .status = 0x01},
    {.name = "parallel poll disabled",
     .r0 = 0x00,
     .r3 = 0x20 | 0x08 | 0x02,
     .frame = identifyFrame(0x00),
     .passedOn = identifyFrame(0x00),
     .status = 0x01},
    {.name = "identify while listening is passed on too",
     .r0 = listener,
     .r3 = 0x00,
     .frame = identifyFrame(0x00),
     .passedOn = identifyFrame(0x00),
     .status = 0x01},
    {.name = "data while not listening",
     .r0 = 0x00,
     .r3 = 0x00,
     .frame = dataFrame('A'),
     .passedOn = dataFrame('A'),
     .status = 0x01},
    {.name = "data while not listening, service request",
     .r0 = request,
     .r3 = 0x00,
     .frame = dataFrame('A'),
     .passedOn = dataFrame('A') | srq,
     .status = 0x01},
    {.name = "data while not listening keeps others' request",
     .r0 = 0x00,
     .r3 = 0x00,
     .frame = dataFrame('A') | srq,
     .passedOn = dataFrame('A') | srq,
     .status = 0x01},
    {.name = "data while listening",
     .r0 = listener,
     .r3 = 0x00,
     .frame = dataFrame('A'),
     .passedOn = std::nullopt,
     .status = 0x04 | 0x01},
    {.name = "data with end flag while listening",
     .r0 = listener,
     .r3 = 0x00,
     .frame = dataFrame('Z') | end,
     .passedOn = std::nullopt,
     .status = 0x40 | 0x04 | 0x01},
    {.name = "data with service request while listening",
     .r0 = listener,
     .r3 = 0x00,
     .frame = dataFrame('A') | srq,
     .passedOn = std::nullopt,
     .status = 0x20 | 0x04 | 0x01},
    {.name = "command",
     .r0 = 0x00,
     .r3 = 0x00,
     .frame = commandFrame(0x3F),
     .passedOn = std::nullopt,
     .status = 0x80 | 0x04 | 0x01},
    {.name = "interface clear",
     .r0 = 0x00,
     .r3 = 0x00,
     .frame = commandFrame(0x90),
     .passedOn = std::nullopt,
     .status = 0x80 | 0x10 | 0x04 | 0x01},
    {.name = "ready",
     .r0 = 0x00,
     .r3 = 0x00,
     .frame = readyFrame(0x80),
     .passedOn = std::nullopt,
     .status = 0xA0 | 0x04 | 0x01},
};

TEST(ChipArrival, PassesOnOrHoldsEachKindOfFrame) {
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE(arrival.name);
        FakeLink link;
        Chip chip(link);
        run(chip, {put(r0, arrival.r0), put(r3, arrival.r3)});
        // Loaded after R0 and R3 are set, so the frame meets the chip in the state the row
        // describes.
        link.incoming = {arrival.frame};
        // This read is what takes the frame, so it has to come before the checks on link.sent and
        // R2.
        EXPECT_EQ(chip.read(r1), arrival.status);
        if (arrival.passedOn) {
            EXPECT_EQ(link.sent, std::vector<Frame>{*arrival.passedOn});
        } else {
            EXPECT_TRUE(link.sent.empty());
            EXPECT_EQ(chip.read(r2), wire::frameByte(arrival.frame));
        }
    }
}

// Polling again neither drops the held frame nor takes the one behind it, and reading R2 is not an
// answer either: 'A' can be read any number of times here while 'B' waits in the link.
TEST(ChipArrival, HoldsOneFrameAndLeavesTheRestInTheLink) {
    FakeLink link;
    Chip chip(link);
    run(chip, {put(r0, listener)});
    link.incoming = {dataFrame('A'), dataFrame('B')};
    run(chip, {expect(r1, 0x05), expect(r1, 0x05), expect(r2, 'A')});
    EXPECT_EQ(link.incoming.size(), 1u);
    // Unanswered, it is offered again.
    run(chip, {put(r0, listener), expect(r1, 0x05), expect(r2, 'A')});
    // Writing R2 sends 'A' and frees the place, so the next poll shows 'B'. 'B' is read but not
    // answered, which is why only 'A' is in link.sent.
    run(chip, {put(r2, 'A'), expect(r1, 0x05), expect(r2, 'B')});
    EXPECT_EQ(link.sent, std::vector<Frame>{dataFrame('A')});
}

TEST(ChipArrival, InterfaceClearReplacesAHeldDataFrameThatIsNotTaken) {
    FakeLink link;
    Chip chip(link);
    run(chip, {put(r0, listener)});
    link.incoming = {dataFrame('A')};
    // Shown twice: the program had its turn and left it.
    run(chip, {expect(r1, 0x05), put(r0, listener), expect(r1, 0x05)});
    // The clear arrives only after 'A' has been offered at two polls, and then takes its place: R1
    // goes from 0x05 to 0x95 and R2 gives the clear's byte. Writing 0x06 combines frame done
    // (0x04), which sends the clear on, with 0x02, which removes the event bit, so R1 ends at
    // 0x01.
    link.incoming = {commandFrame(wire::frames::IFC)};
    run(chip, {expect(r1, 0x80 | 0x10 | 0x04 | 0x01), expect(r2, wire::frames::IFC), put(r0, 0x06),
               expect(r1, 0x01)});
    EXPECT_EQ(link.sent, std::vector<Frame>{commandFrame(wire::frames::IFC)})
        << "the given-up data frame never goes on";
}

TEST(ChipArrival, OnlyAHeldDataFrameIsReplacedByAnInterfaceClear) {
    FakeLink link;
    Chip chip(link);
    // A command is always answered at the next poll; the clear waits its turn.
    link.incoming = {commandFrame(0x3F), commandFrame(wire::frames::IFC)};
    // The clear is next in the link, yet R1 keeps showing 0x85 for the held command and R2 still
    // gives 0x3F.
    run(chip, {put(r0, 0x00), expect(r1, 0x85), expect(r1, 0x85), expect(r2, 0x3F)});
    EXPECT_EQ(link.incoming.size(), 1u);
    // Frame done sends 0x3F on, and only then does the clear come up as 0x95.
    run(chip, {put(r0, frameDone), put(r0, 0x00), expect(r1, 0x80 | 0x10 | 0x04 | 0x01)});
    // Only the next frame is looked at: a clear behind it comes in order.
    link.incoming = {dataFrame('A'), dataFrame('B'), commandFrame(wire::frames::IFC)};
    // 'A' is polled three times with 'B' next in the link, so the clear behind 'B' does not
    // displace it. R1 reaches 0x95 only once both data frames have been answered.
    run(chip,
        {put(r0, 0x06), put(r0, listener), expect(r1, 0x05), expect(r1, 0x05), expect(r1, 0x05),
         put(r2, 'A'), expect(r1, 0x05), expect(r2, 'B'), put(r2, 'B'), expect(r1, 0x95)});
    EXPECT_EQ(link.sent, (std::vector<Frame>{commandFrame(0x3F), commandFrame(wire::frames::IFC),
                                             dataFrame('A'), dataFrame('B')}));
}

// A frame is held with R0 as given; the script answers it (or not).
struct Answer {
    const char* name;
    std::uint8_t r0;
    Frame frame;
    std::vector<Access> script;
    std::vector<Frame> out;
    // R1 after the script: 0x01 when the frame is gone, or still held as 0x05 for data, 0x85 for a
    // command and 0xA5 for a ready frame.
    std::uint8_t statusAfter;
};

// Which register answers depends on the kind of frame. A write to R2 answers data and ready
// frames, keeping the end flag of data and adding the service request if R0 asks for it; frame
// done in R0 answers commands and leaves data held. A talker that reads R2 absorbs ready frames
// 0x60 and 0x63 without sending anything, but not 0x64 or 0x40. R0 bit 0x02 alone turns a held
// clear from 0x95 into 0x85 and sends nothing.
TEST(ChipAnswer, EachAnswerSendsWhatTheRulesSay) {
    const Answer answers[] = {
        {.name = "data passed on by R2",
         .r0 = listener,
         .frame = dataFrame('A'),
         .script = {get(r2), put(r2, 'A')},
         .out = {dataFrame('A')},
         .statusAfter = 0x01},
        {.name = "end flag kept",
         .r0 = listener,
         .frame = dataFrame('Z') | end,
         .script = {put(r2, 'Z')},
         .out = {dataFrame('Z') | end},
         .statusAfter = 0x01},
        {.name = "service request added",
         .r0 = listener | request,
         .frame = dataFrame('A'),
         .script = {put(r2, 'A')},
         .out = {dataFrame('A') | srq},
         .statusAfter = 0x01},
        {.name = "data not answered stays held",
         .r0 = listener,
         .frame = dataFrame('A'),
         .script = {get(r2), put(r0, listener)},
         .out = {},
         .statusAfter = 0x05},
        {.name = "command done by R0 0x04",
         .r0 = 0x00,
         .frame = commandFrame(0x3F),
         .script = {get(r2), put(r0, frameDone)},
         .out = {commandFrame(0x3F)},
         .statusAfter = 0x01},
        {.name = "command goes out once",
         .r0 = 0x00,
         .frame = commandFrame(0x92),
         .script = {put(r0, frameDone), put(r0, frameDone), put(r0, 0x00)},
         .out = {commandFrame(0x92)},
         .statusAfter = 0x01},
        {.name = "command without frame done stays held",
         .r0 = 0x00,
         .frame = commandFrame(0x3F),
         .script = {get(r2), put(r0, 0x00)},
         .out = {},
         .statusAfter = 0x85},
        {.name = "frame done does not answer data",
         .r0 = listener,
         .frame = dataFrame('A'),
         .script = {put(r0, listener | 0x04)},
         .out = {},
         .statusAfter = 0x05},
        {.name = "ready passed on with a new byte",
         .r0 = 0x00,
         .frame = readyFrame(0x85),
         .script = {get(r2), put(r2, 0x86)},
         .out = {readyFrame(0x86)},
         .statusAfter = 0x01},
        {.name = "ready sent as written class",
         .r0 = 0x00,
         .frame = readyFrame(0x85),
         .script = {put(r1, 0x00), put(r2, 'x')},
         .out = {dataFrame('x')},
         .statusAfter = 0x01},
        {.name = "talker takes SDA over",
         .r0 = talker,
         .frame = readyFrame(0x60),
         .script = {get(r2)},
         .out = {},
         .statusAfter = 0x01},
        {.name = "talker takes SAI over",
         .r0 = talker,
         .frame = readyFrame(0x63),
         .script = {get(r2)},
         .out = {},
         .statusAfter = 0x01},
        {.name = "not a talker: SDA stays held",
         .r0 = 0x00,
         .frame = readyFrame(0x60),
         .script = {get(r2)},
         .out = {},
         .statusAfter = 0xA5},
        {.name = "talker does not take TCT",
         .r0 = talker,
         .frame = readyFrame(0x64),
         .script = {get(r2)},
         .out = {},
         .statusAfter = 0xA5},
        {.name = "talker does not take ETO",
         .r0 = talker,
         .frame = readyFrame(0x40),
         .script = {get(r2)},
         .out = {},
         .statusAfter = 0xA5},
        {.name = "interface clear answered",
         .r0 = 0x08,
         .frame = commandFrame(0x90),
         .script = {get(r2), put(r0, 0x08 | 0x06)},
         .out = {commandFrame(0x90)},
         .statusAfter = 0x01},
        {.name = "R0 0x02 alone clears the event only",
         .r0 = 0x00,
         .frame = commandFrame(0x90),
         .script = {put(r0, 0x02)},
         .out = {},
         .statusAfter = 0x85},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        FakeLink link;
        Chip chip(link);
        run(chip, {put(r0, answer.r0)});
        link.incoming = {answer.frame};
        // Brings the frame into the chip; without this poll the script would have no held frame to
        // answer.
        chip.read(r1);
        run(chip, answer.script);
        EXPECT_EQ(link.sent, answer.out);
        EXPECT_EQ(chip.read(r1), answer.statusAfter);
    }
}

TEST(ChipAnswer, ClassComesFromR1OnlyWhenWrittenSinceTheLastR2Write) {
    FakeLink link;
    Chip chip(link);
    run(chip, {put(r0, 0x00)});
    link.incoming = {readyFrame(0x81), readyFrame(0x82)};
    // The first R2 write uses the class just put in R1, so ready 0x81 is answered by command 0x14.
    // That uses the class up: the second R2 write, with no new R1 write, takes the class of the
    // held frame and sends ready 0x83.
    run(chip, {get(r1), put(r1, 0x80), put(r2, 0x14), get(r1), put(r2, 0x83)});
    EXPECT_EQ(link.sent, (std::vector<Frame>{commandFrame(0x14), readyFrame(0x83)}));
}

TEST(ChipTalker, DataFrameThatComesBackUnchangedIsConsumed) {
    FakeLink link;
    Chip chip(link);
    run(chip, {put(r0, talker), expect(r1, 0x01), put(r1, 0x00), put(r2, 'A')});
    EXPECT_EQ(link.sent, std::vector<Frame>{dataFrame('A')});
    // While its own data frame is out, the chip is not ready for output, so even bit 0x01 is
    // clear.
    run(chip, {expect(r1, 0x00)});
    // The controller set the service-request bit on the way round: the same frame.
    link.incoming = {dataFrame('A') | srq};
    run(chip, {expect(r1, 0x01)});
    EXPECT_TRUE(link.incoming.empty());
    EXPECT_EQ(link.sent.size(), 1u);
}

TEST(ChipTalker, DataFrameThatComesBackDifferentIsShownUntilAnswered) {
    FakeLink link;
    Chip chip(link);
    run(chip, {put(r0, talker | request), put(r1, 0x00), put(r2, 'A')});
    // 'B' comes back in place of 'A', so R1 shows 0x02 alone, without the held bit 0x04 or the
    // ready bit 0x01, and R2 gives the byte that arrived.
    link.incoming = {dataFrame('B'), readyFrame(0x60)};
    run(chip, {expect(r1, 0x02), expect(r1, 0x02), expect(r2, 'B')});
    EXPECT_EQ(link.incoming.size(), 1u) << "nothing is taken until it is answered";
    // Sending a ready frame settles the mismatch, and the next poll takes the waiting 0x60. The
    // request bit in R0 marks the data frame 'A' but not this ready frame.
    run(chip, {put(r1, 0xA0), put(r2, 0x41), expect(r1, 0xA5)});
    EXPECT_EQ(link.sent, (std::vector<Frame>{dataFrame('A') | srq, readyFrame(0x41)}));
}

// Unlike a data frame, a ready frame the chip originates is not waited for: R1 shows 0x01 at once,
// with nothing back from the link.
TEST(ChipTalker, OriginatedReadyFrameLeavesTheChipReadyForOutput) {
    FakeLink link;
    Chip chip(link);
    run(chip, {put(r0, talker), put(r1, 0xA0), put(r2, 0x40), expect(r1, 0x01)});
    EXPECT_EQ(link.sent, std::vector<Frame>{readyFrame(0x40)});
}

// The talker has sent data frame 'A' and waits for it; another frame comes
// round first.
struct WhileAwaiting {
    const char* name;
    std::uint8_t r0 = talker;
    Frame frame;
    std::vector<Frame> passedOn = {};
    std::uint8_t status;
    bool stillAwaiting = false;  // 'A' coming back next is consumed
};

// The ready bit 0x01 is missing from each status here. An identify frame goes through and leaves
// 0x00, as the wait is still on, while an interrupting ready frame reads 0xA4 instead of the 0xA5
// it has on an idle chip.
TEST(ChipTalker, WhileItsFrameIsOutOnlyIdentifyFramesPassAndTheRestInterrupt) {
    const WhileAwaiting cases[] = {
        {.name = "identify passes and the wait goes on",
         .frame = identifyFrame(wire::frames::IDY),
         .passedOn = {identifyFrame(wire::frames::IDY)},
         .status = 0x00,
         .stillAwaiting = true},
        {.name = "identify passes with the device's request",
         .r0 = talker | request,
         .frame = identifyFrame(wire::frames::IDY),
         .passedOn = {identifyFrame(wire::frames::IDY) | srq},
         .status = 0x00,
         .stillAwaiting = true},
        {.name = "NRD interrupts and is held",
         .frame = readyFrame(wire::frames::NRD),
         .status = 0xA0 | 0x04},
        {.name = "SDA interrupts and is held",
         .frame = readyFrame(wire::frames::SDA),
         .status = 0xA0 | 0x04},
        {.name = "a command interrupts and is held",
         .frame = commandFrame(wire::frames::UNT),
         .status = 0x80 | 0x04},
        {.name = "interface clear interrupts",
         .frame = commandFrame(wire::frames::IFC),
         .status = 0x80 | 0x10 | 0x04},
    };
    for (const WhileAwaiting& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        Chip chip(link);
        run(chip, {put(r0, c.r0), put(r1, 0x00), put(r2, 'A')});
        // Forgets the 'A' just sent, so the comparisons below see only what happens to the other
        // frame.
        link.sent.clear();
        link.incoming = {c.frame};
        run(chip, {expect(r1, c.status)});
        EXPECT_EQ(link.sent, c.passedOn);
        if (!c.stillAwaiting) {
            EXPECT_EQ(chip.read(r2), wire::frameByte(c.frame));
            continue;
        }
        // Proves the wait survived: 'A' is recognised as the chip's own frame, R1 turns to 0x01
        // and 'A' is not sent on again.
        link.incoming = {dataFrame('A')};
        run(chip, {expect(r1, 0x01)});
        EXPECT_EQ(link.sent, c.passedOn) << "the returned frame is consumed";
    }
}

// R0 holds only talker here, so a request on an outgoing frame can only come from the frame that
// returned before it. 'A' returns with one, so 'B' carries it; 'B' returns plain, so 'C' is plain.
TEST(ChipTalker, ServiceRequestOnTheReturnedFrameRidesOnTheNextDataFrame) {
    FakeLink link;
    Chip chip(link);
    run(chip, {put(r0, talker), put(r1, 0x00), put(r2, 'A')});
    link.incoming = {dataFrame('A') | srq};
    run(chip, {expect(r1, 0x01), put(r1, 0x00), put(r2, 'B')});
    // Only the next data frame: without a request on 'B' the next goes plain.
    link.incoming = {dataFrame('B')};
    run(chip, {expect(r1, 0x01), put(r1, 0x00), put(r2, 'C')});
    // A returned frame that differs passes a request on too.
    link.incoming = {dataFrame('D') | srq};
    // 'D' returns in place of 'C', giving 0x02, and its request still moves to 'E'.
    run(chip, {expect(r1, 0x02), put(r1, 0x00), put(r2, 'E')});
    link.incoming = {dataFrame('E') | srq};
    // A ready frame ends the transfer: the request is not kept for the next.
    run(chip, {expect(r1, 0x01), put(r1, 0xA0), put(r2, 0x40), put(r1, 0x00), put(r2, 'F')});
    EXPECT_EQ(link.sent,
              (std::vector<Frame>{dataFrame('A'), dataFrame('B') | srq, dataFrame('C'),
                                  dataFrame('E') | srq, readyFrame(0x40), dataFrame('F')}));
}

TEST(ChipTalker, WholeExchangeAsTheDeviceDrivesIt) {
    // TAD taken, SDA taken over, two bytes sent and returned, then ETO.
    FakeLink link;
    Chip chip(link);
    run(chip, {put(r0, 0x00)});
    link.incoming = {commandFrame(0x43)};
    // One write both takes the talker role and sends the command on.
    run(chip, {expect(r1, 0x85), put(r0, talker | frameDone)});
    link.incoming = {readyFrame(0x60)};
    // Reading R2 as talker takes the ready frame over, so R1 falls from 0xA5 to 0x01 and 0x60 is
    // absent from the frames sent.
    run(chip, {put(r0, talker), expect(r1, 0xA5), get(r2), expect(r1, 0x01)});
    for (std::uint8_t byte : std::vector<std::uint8_t>{0x68, 0x69}) {
        run(chip, {put(r1, 0x00), put(r2, byte), expect(r1, 0x00)});
        link.incoming = {dataFrame(byte)};
        run(chip, {expect(r1, 0x01)});
    }
    run(chip, {put(r1, 0xA0), put(r2, 0x40), expect(r1, 0x01)});
    EXPECT_EQ(link.sent, (std::vector<Frame>{commandFrame(0x43), dataFrame('h'), dataFrame('i'),
                                             readyFrame(0x40)}));
}

// Starts each test with the chip out of reset. The fixture's quietReads(n) polls R1 n times and
// ignores the results, while chip.quietReads() returns the chip's own count.
class ChipQuiet : public testing::Test {
  protected:
    void SetUp() override { run(chip, {put(r0, 0x00)}); }
    void quietReads(int count) {
        for (int i = 0; i < count; ++i) {
            chip.read(r1);
        }
    }

    // Must stay above chip: members are initialised in the order they are declared, and the chip
    // is built on the link.
    FakeLink link;
    Chip chip{link};
};

TEST_F(ChipQuiet, CountsR1ReadsInARowUntilAFrameMoves) {
    quietReads(5);
    EXPECT_EQ(chip.quietReads(), 5);
    // Other registers are no poll of the loop.
    run(chip, {get(r0), get(r2), get(r7), put(r6, 0x55)});
    EXPECT_EQ(chip.quietReads(), 5);
    // A frame in starts the count again...
    link.incoming = {identifyFrame(0x00)};
    // The poll that moves a frame counts as 0, not 1, even though this identify frame is passed
    // straight on and never held.
    chip.read(r1);
    EXPECT_EQ(chip.quietReads(), 0);
    quietReads(3);
    EXPECT_EQ(chip.quietReads(), 3);
    // ...and so does one the device sends.
    run(chip, {put(r1, 0xA0), put(r2, 0x40)});
    // The first poll after a send also gives 0, although no frame arrived.
    chip.read(r1);
    EXPECT_EQ(chip.quietReads(), 0);
}

// What counts is movement on the link, not whether R1 shows something: the poll that takes 'A'
// gives 0, and the ten after it count although each finds the frame held.
TEST_F(ChipQuiet, AHeldFrameThatIsNeverAnsweredStillCountsAsQuiet) {
    run(chip, {put(r0, listener)});
    link.incoming = {dataFrame('A')};
    chip.read(r1);
    quietReads(10);
    EXPECT_EQ(chip.quietReads(), 10);
    EXPECT_EQ(chip.read(r2), 'A');
}

TEST_F(ChipQuiet, ResetClearsTheCount) {
    quietReads(7);
    chip.reset();
    EXPECT_EQ(chip.quietReads(), 0);
}

}  // namespace
