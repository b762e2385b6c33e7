/*
 * Drives a handheld controller through a simulated loop of devices and compares what crosses the
 * loop, what each device received and what the store holds afterwards. A test types a line, queues
 * bytes at a fake PC or changes how that PC behaves, then steps the loop with runUntil until a
 * condition holds or with settle until it is quiet. The OnePc and TwoPcs fixtures finish set-up
 * first, and classes derived from OnePc change its timing or add parameters. Since expected frames
 * are compared as text in exact order, one additional poll or listen makes many of these tests
 * fail.
 */
#include "handheld/controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/handheld/fake_loop.h"
#include "tests/support/case_names.h"

namespace {

using handheldtest::describe;
using handheldtest::FakeDevice;
using handheldtest::FakeLoop;
using handheldtest::RecordingObserver;
using testsupport::HandheldScript;
using testsupport::PrintTo;
using testsupport::storedFile;
using wire::Frame;
namespace frames = wire::frames;

// Builds a file as it travels: a 32-byte header followed by blocks of 256 bytes. The name must
// have at most 10 characters, because the type is written over bytes 10 and 11. For "PROG", 0xE204
// and 2 blocks the result is 544 bytes, with 0xE2 and 0x04 at 10 and 11 and 0x00 and 0x02 at 18
// and 19.
std::vector<std::uint8_t> makeFile(const char* name, std::uint16_t type, int blocks) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(32 + 256 * blocks));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern makes lost or shifted bytes show up in a comparison. It repeats every 256
        // bytes, so all blocks of a file look alike, and a missing block shows in the length, not
        // in the pattern.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    // The name field is blanked before the name is copied in, so a short name ends in spaces and
    // not in pattern bytes.
    for (int i = 0; i < 10; ++i) {
        bytes[static_cast<std::size_t>(i)] = ' ';
    }
    std::copy(name, name + std::char_traits<char>::length(name), bytes.begin());
    bytes[10] = static_cast<std::uint8_t>(type >> 8);
    bytes[11] = static_cast<std::uint8_t>(type & 0xFF);
    bytes[16] = bytes[17] = 0;
    // The block count goes in high byte first, which limits a file to 0xFFFF blocks. The 4096
    // blocks of the megabyte test become 0x10 and 0x00.
    bytes[18] = static_cast<std::uint8_t>(blocks >> 8);
    bytes[19] = static_cast<std::uint8_t>(blocks & 0xFF);
    bytes[26] = 0x80;
    bytes[27] = 0x01;
    return bytes;
}

// The 32-byte answer of a device that lacks the file asked for: NOTFOUND padded to 10 characters,
// and a block count left at zero, so no data follows it.
std::vector<std::uint8_t> notFoundHeader() {
    std::vector<std::uint8_t> bytes(32, 0);
    const std::string name = "NOTFOUND  ";
    std::copy(name.begin(), name.end(), bytes.begin());
    bytes[11] = 0x01;
    bytes[26] = 0x80;
    bytes[27] = 0x01;
    return bytes;
}

// Keeps zero bytes, because the string is built from a range and not from a C string. Stored files
// and received bytes can then be compared whole.
std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Counts exact matches, so a ready frame and a command frame with the same low bits stay apart as
// long as their Frame values differ.
int countFrames(const std::vector<Frame>& sent, Frame frame) {
    return static_cast<int>(std::count(sent.begin(), sent.end(), frame));
}

// Three devices get addresses 1 to 3 in loop order, and each is then asked for its identity. Both
// the second and the third are PCs, and the nearer one at address 2 becomes the display.
TEST(SetUp, AddressesTheLoopAndFindsTheFirstPc) {
    auto controller = std::make_unique<handheld::Controller>();
    FakeDevice meter("DVM");
    FakeDevice first("PCIBM");
    FakeDevice second("PCTERM");
    FakeLoop loop(*controller, {&meter, &first, &second});
    RecordingObserver observer;
    controller->setObserver(&observer);

    ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));
    ASSERT_TRUE(loop.settle());

    // The identity is asked of one talker at a time, with an UNT before the next TAD. The display
    // is greeted after the last device has answered, not as soon as a PC is found.
    EXPECT_EQ(describe(loop.sent),
              "CMD IFC, CMD AAU, RDY AAD 1, "
              "CMD TAD 1, RDY SDI, 'DVM\\r\\n', CMD UNT, "
              "CMD TAD 2, RDY SDI, 'PCIBM\\r\\n', CMD UNT, "
              "CMD TAD 3, RDY SDI, 'PCTERM\\r\\n', CMD UNT, "
              "CMD LAD 2, '\\e>>', CMD UNL, IDY 00");
    EXPECT_EQ(meter.address, 1);
    EXPECT_EQ(first.address, 2);
    EXPECT_EQ(second.address, 3);
    EXPECT_EQ(controller->deviceCount(), 3);
    EXPECT_STREQ(controller->deviceId(1), "DVM");
    EXPECT_STREQ(controller->deviceId(3), "PCTERM");
    EXPECT_EQ(controller->pcAddress(), 2);
    // An escape sequence of two characters, then the prompt. The set-up after a long silence sends
    // the same sequence without the prompt.
    EXPECT_EQ(first.received, "\x1b>>");
    EXPECT_EQ(second.received, "");
    EXPECT_EQ(observer.notes, std::vector<std::string>{"loop: 3 devices, PC at 2 (PCIBM)"});
}

// Even a typed line does not start the loop: nextFrame has nothing to give until idle() has been
// called once, and then the first frame is the interface clear, not the echo of the line.
TEST(SetUp, WaitsForTheFirstIdleTick) {
    auto controller = std::make_unique<handheld::Controller>();
    Frame frame = 0;
    controller->typeLine("dir");
    EXPECT_FALSE(controller->nextFrame(frame));
    controller->idle();
    ASSERT_TRUE(controller->nextFrame(frame));
    EXPECT_EQ(frame, wire::commandFrame(frames::IFC));
}

// The second IFC proves that a whole attempt ended without a PC and another one began. Devices
// alone do not complete set-up; a PC has to be among them.
TEST(SetUp, WithoutAPcIsTriedAgain) {
    auto controller = std::make_unique<handheld::Controller>();
    FakeDevice meter("DVM");
    FakeLoop loop(*controller, {&meter});
    RecordingObserver observer;
    controller->setObserver(&observer);

    const Frame clear = wire::commandFrame(frames::IFC);
    ASSERT_TRUE(loop.runUntil([&] { return countFrames(loop.sent, clear) == 2; }));
    EXPECT_FALSE(controller->setUpComplete());
    EXPECT_FALSE(controller->pcFound());
    ASSERT_FALSE(observer.notes.empty());
    EXPECT_EQ(observer.notes[0], "loop: 1 device, no PC");
    // Nothing is shown anywhere meanwhile.
    EXPECT_EQ(meter.received, "");
}

// With nobody on the loop, set-up still comes to an end and reports it, with a count of zero.
TEST(SetUp, AnEmptyLoopHasNoDevices) {
    auto controller = std::make_unique<handheld::Controller>();
    FakeLoop loop(*controller, {});
    RecordingObserver observer;
    controller->setObserver(&observer);
    ASSERT_TRUE(loop.runUntil([&] { return !observer.notes.empty(); }));
    EXPECT_EQ(observer.notes[0], "loop: 0 devices, no PC");
    EXPECT_EQ(controller->deviceCount(), 0);
}

// One PC on the loop, set up, with the logs cleared.
class OnePc : public testing::Test {
  protected:
    // The controller is made here, before the other members, because script and loop bind to it in
    // their own initializers. Derived fixtures pass their timing through this constructor, as it
    // has to be known when the controller is created.
    explicit OnePc(const handheld::Timing& timing = {})
        : controller(std::make_unique<handheld::Controller>(timing)) {}

    // Set-up traffic is let out completely before the logs are emptied, so a test sees just what
    // it caused itself. loop.idleTicks is not reset, which is why tests that count ticks take a
    // difference.
    void SetUp() override {
        controller->setObserver(&observer);
        ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));
        ASSERT_TRUE(loop.settle());
        loop.sent.clear();
        pc.received.clear();
        pc.commands.clear();
        // Assigned in place: the controller was given the address of this object, and that address
        // stays valid.
        observer = RecordingObserver{};
    }

    // Types a line on the handheld's own keyboard and lets it run.
    void run(const char* line) {
        // A failed ASSERT leaves this helper and not the test that called it, so the checks after
        // run() are still carried out.
        controller->typeLine(line);
        ASSERT_TRUE(loop.settle());
    }

    // The order of these members matters: script and loop dereference the controller, and loop
    // takes the address of pc, so both must be declared after what they refer to.
    std::unique_ptr<handheld::Controller> controller;
    HandheldScript script{*controller};
    FakeDevice pc{"PCIBM"};
    FakeLoop loop{*controller, {&pc}};
    RecordingObserver observer;
};

// Queued bytes make the PC ask for service. The controller polls it, sees '@' (0x40) as its
// status, reads all six keys in one SDA, and after releasing the talker sends echo, error and
// prompt in a single listen.
TEST_F(OnePc, ReadsTheKeysWhenThePcAsksForService) {
    pc.sendQueue = {'d', 'e', 'l', ' ', 'x', '\r'};
    ASSERT_TRUE(loop.runUntil([&] { return script.keysRead().size() == 6; }));
    ASSERT_TRUE(loop.settle());

    EXPECT_EQ(describe(loop.sent),
              "IDY 00, CMD TAD 1, RDY SST, '@', RDY SDA, 'del x\\r', CMD UNT, "
              "CMD LAD 1, 'del x\\r\\n\\eKERROR: no file x\\r\\n>', CMD UNL");
    EXPECT_EQ(observer.keys, "del x\r");
    // The PC must end up neither talking nor listening, or the next addressing would start from a
    // wrong state.
    EXPECT_EQ(pc.talker, 0);
    EXPECT_FALSE(pc.listener);
}

// Here the request is raised but the status byte is 0x00, so the controller releases the talker
// without sending SDA. The request is withdrawn after the first poll, so that the expected text
// holds exactly one.
TEST_F(OnePc, PollsWithoutReadingWhenTheStatusHasNoRequest) {
    pc.falseRequest = true;
    const Frame serialPoll = wire::readyFrame(frames::SST);
    ASSERT_TRUE(loop.runUntil([&] { return countFrames(loop.sent, serialPoll) == 1; }));
    pc.falseRequest = false;
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(describe(loop.sent), "IDY 00, CMD TAD 1, RDY SST, '\\x00', CMD UNT");
}

// A display text is wrapped in one LAD and UNL pair, and nothing is added to it, neither a line
// end nor a prompt.
TEST_F(OnePc, ShowsDisplayTextToThePcAsListener) {
    script.showText("Hello");
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(describe(loop.sent), "CMD LAD 1, 'Hello', CMD UNL");
    EXPECT_EQ(pc.received, "Hello");
    EXPECT_FALSE(pc.listener);
}

// The request arrives on the data frames of "ab" as they come round, and the key is read before
// another idle tick passes. If the controller looked for requests just in idle frames, the tick
// count would have grown.
TEST_F(OnePc, ARequestBitOnReturningDataStartsAPollAtOnce) {
    pc.sendQueue = {'x'};
    const int ticks = loop.idleTicks;
    script.showText("ab");
    ASSERT_TRUE(loop.runUntil([&] { return observer.keys == "x"; }));
    EXPECT_EQ(loop.idleTicks, ticks);
}

TEST_F(OnePc, EchoesKeysAndRunsTheLineOnEnter) {
    pc.sendQueue = {'d', 'i', 'r', '\r'};
    ASSERT_TRUE(loop.runUntil([&] { return script.keysRead().size() == 4; }));
    ASSERT_TRUE(loop.settle());
    // rfind with position 0 can match at the start alone, so this checks a prefix. The listing
    // follows the echo directly, without a blank row.
    ASSERT_EQ(pc.received.rfind("dir\r\nREADME     TEXT      1 blocks\r\n", 0), 0u) << pc.received;
    EXPECT_NE(pc.received.find("HELLO      BASIC     1 blocks\r\n"), std::string::npos);
    // The expected ending has 14 characters: 11 for " bytes free", two for the line end and one
    // for the prompt. The number before it depends on the store and is left out.
    EXPECT_EQ(pc.received.substr(pc.received.size() - 14), " bytes free\r\n>");
}

TEST_F(OnePc, CopyToSendsTheStoredFileAsListener) {
    const std::string file = storedFile(controller->store(), "README");
    // An empty file would satisfy the wait below at once and the test would show nothing.
    ASSERT_FALSE(file.empty());
    for (char key : std::string("copyREADME to:1\r")) {
        pc.sendQueue.push_back(static_cast<std::uint8_t>(key));
    }
    ASSERT_TRUE(loop.runUntil([&] { return pc.received.size() >= file.size(); }));
    ASSERT_TRUE(loop.settle());
    // A PC that types the whole command at once skips the echo: the prompt
    // takes the start of the row, where it may still show the one typed at.
    EXPECT_EQ(pc.received, "copyREADME to:1\r\n" + file + "\r\x1bK>");
    EXPECT_EQ(pc.commands.back(), frames::UNL);
}

// With one byte in each round the keys are echoed as they come, so the prompt follows the file
// directly. Compare the test above, where the whole command arrives together and the prompt is
// preceded by a return and ESC K.
TEST_F(OnePc, ACopyCommandTypedAKeyAtATimeEndsWithThePrompt) {
    const std::string file = storedFile(controller->store(), "README");
    pc.bytesPerRound = 1;
    for (char key : std::string("copyREADME to:1\r")) {
        pc.sendQueue.push_back(static_cast<std::uint8_t>(key));
    }
    ASSERT_TRUE(loop.runUntil([&] { return pc.received.size() >= file.size(); }));
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(pc.received, "copyREADME to:1\r\n" + file + ">");
}

TEST_F(OnePc, AFailedCopyThePcTypedShowsTheErrorOnThePromptRow) {
    pc.sendQueue = {'c', 'o', 'p', 'y', ':', '1', '\r'};
    // The header may be queued only after the command has been taken completely; queued together
    // with it, its bytes could be read as further keys.
    ASSERT_TRUE(loop.runUntil([&] { return pc.sendQueue.empty(); }));
    const std::vector<std::uint8_t> header = notFoundHeader();
    pc.sendQueue.assign(header.begin(), header.end());
    ASSERT_TRUE(loop.settle());
    // The error starts with a return, which the same error lacks when copy:1 is typed on the
    // handheld. It ends in " >" on the same row, not in a line end and a new prompt.
    EXPECT_EQ(pc.received, "copy:1\r\n\r\x1bKERROR: no file from device 1 >");
}

// The three lines lead to the same file: space before the name is optional, letter case does not
// matter, and a loop number after the address is accepted. The echo repeats the line as typed, not
// in a normalized form.
TEST_F(OnePc, CopyToAcceptsTheFormsThePcTypes) {
    const std::string file = storedFile(controller->store(), "HELLO");
    // A leading space (a command of 15 characters), a loop number, lower case.
    for (const char* line : {" copyHELLO to:1:2", "copy hello to:1", "COPYHELLO TO:1:1"}) {
        pc.received.clear();
        run(line);
        EXPECT_EQ(pc.received, std::string(line) + "\r\n" + file + ">") << line;
    }
}

// The file has 32 + 2 * 256 = 544 bytes and the PC gives 100 in a round, so at least six SDA
// frames are needed. The header and both blocks are cut at places that match no boundary of the
// file.
TEST_F(OnePc, CopyFromReadsAFileInSeveralRounds) {
    const std::vector<std::uint8_t> file = makeFile("PROG", 0xE204, 2);
    pc.sendQueue.assign(file.begin(), file.end());
    pc.bytesPerRound = 100;
    run("copy:1");
    EXPECT_EQ(storedFile(controller->store(), "PROG"), asText(file));
    EXPECT_GE(countFrames(loop.sent, wire::readyFrame(frames::SDA)), 6);
    EXPECT_EQ(pc.received, "copy:1\r\n>");
    EXPECT_EQ(pc.commands.back(), frames::UNT);
    ASSERT_FALSE(observer.notes.empty());
    EXPECT_EQ(observer.notes.back(), "stored PROG: BIN, 2 blocks");
}

// The count has to stay the same: a second HELLO beside the old one would also let the content
// check pass if the new one were found first.
TEST_F(OnePc, CopyFromReplacesAFileOfTheSameName) {
    const std::vector<std::uint8_t> file = makeFile("HELLO", 0xE214, 1);
    const int count = controller->store().count();
    pc.sendQueue.assign(file.begin(), file.end());
    run("copy:1");
    EXPECT_EQ(storedFile(controller->store(), "HELLO"), asText(file));
    EXPECT_EQ(controller->store().count(), count);
}

// The header is recognized by what it says and not stored as an empty file, so neither the count
// nor a search for NOTFOUND may show it.
TEST_F(OnePc, CopyFromANotFoundHeaderStoresNothing) {
    const std::vector<std::uint8_t> header = notFoundHeader();
    pc.sendQueue.assign(header.begin(), header.end());
    const int count = controller->store().count();
    run("copy:1");
    EXPECT_EQ(pc.received, "copy:1\r\n\x1bKERROR: no file from device 1 >");
    EXPECT_EQ(controller->store().count(), count);
    EXPECT_EQ(controller->store().find("NOTFOUND"), -1);
}

// A PC that gives up a file soon, before its presence is checked.
class ShortFileWait : public OnePc {
  protected:
    static constexpr int fileWait_ms = 500;

    ShortFileWait() : OnePc(timing()) {}

    // Static, because it is called for the constructor argument while the base class does not
    // exist yet. The other timing fields keep their defaults, and no clock is set, so the wait is
    // counted in idle ticks.
    static handheld::Timing timing() {
        handheld::Timing t;
        t.fileWait_ms = fileWait_ms;
        return t;
    }
};

// The limits allow two ticks beyond the wait, for the echo and the end of the command. More SDA
// frames than ticks shows that empty answers are not counted one for one against the wait.
TEST_F(ShortFileWait, CopyFromGivesUpWhenNothingComes) {
    const int ticksBefore = loop.idleTicks;
    run("copy:1");
    EXPECT_EQ(pc.received, "copy:1\r\n\x1bKERROR: no answer from device 1 >");
    // Without a clock, empty answers for the wait's worth of idle ticks, a
    // few asked in each.
    const int ticks = loop.idleTicks - ticksBefore;
    constexpr int waitTicks = fileWait_ms / handheld::tickLength_ms;
    EXPECT_GE(ticks, waitTicks);
    EXPECT_LE(ticks, waitTicks + 2);
    EXPECT_GT(countFrames(loop.sent, wire::readyFrame(frames::SDA)), ticks);
    EXPECT_EQ(pc.commands.back(), frames::UNL);
}

// A file read on a clock: the wait for a talker that sends nothing is
// measured on it, however often the talker answers empty.
class ClockedPc : public OnePc {
  protected:
    static constexpr int fileWait_ms = 2000;

    // now_ms is static and outlives a test, so each test sets it back here. The loop first runs in
    // SetUp, after this, and therefore sees zero from the start.
    ClockedPc() : OnePc(timing()) { now_ms = 0; }

    static handheld::Timing timing() {
        handheld::Timing t;
        t.fileWait_ms = fileWait_ms;
        // Needs no capture, because now_ms is a static member; the same clock serves whichever
        // fixture object is current.
        t.clock_ms = [] { return now_ms; };
        return t;
    }

    // Asks for a file and lets the PC answer empty many times, more than
    // the ticks' count ever allowed, with the clock standing still.
    void startReadAndAnswerEmpty() {
        controller->typeLine("copy:1");
        // More than 5000 empty answers pass while the clock stays at zero, and the read must still
        // be pending. An implementation that counted answers or ticks would have given up by then.
        ASSERT_TRUE(loop.runUntil(
            [&] { return countFrames(loop.sent, wire::readyFrame(frames::SDA)) > 5000; }));
        EXPECT_TRUE(controller->busy());
        EXPECT_EQ(pc.received, "copy:1\r\n") << "still waiting";
    }

    static inline std::uint32_t now_ms = 0;
};

TEST_F(ClockedPc, AFileReadGivesUpOnlyWhenTheWaitHasPassed) {
    startReadAndAnswerEmpty();
    // 2001 ms have passed since the read began at zero, just over the wait of 2000. The next test
    // stops at 1999, and neither of them fixes what happens at exactly 2000.
    now_ms += fileWait_ms + 1;
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(pc.received, "copy:1\r\n\x1bKERROR: no answer from device 1 >");
}

// Coming after thousands of empty answers, the file is still taken whole: those answers count
// neither as its beginning nor as its end.
TEST_F(ClockedPc, AFileThatComesWithinTheWaitIsRead) {
    startReadAndAnswerEmpty();
    now_ms += fileWait_ms - 1;
    const std::vector<std::uint8_t> file = makeFile("LATE", 0xE204, 1);
    pc.sendQueue.assign(file.begin(), file.end());
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(storedFile(controller->store(), "LATE"), asText(file));
    EXPECT_EQ(pc.received, "copy:1\r\n>");
}

TEST_F(OnePc, CopyFromABrokenOffFileKeepsTheOldOne) {
    const std::vector<std::uint8_t> file = makeFile("HELLO", 0xE214, 2);
    const std::string before = storedFile(controller->store(), "HELLO");
    // 300 of 544 bytes: the header, one whole block and 12 bytes of the second. The length in the
    // header tells the controller that the file is incomplete, and the stored HELLO may be
    // replaced only by a complete one.
    pc.sendQueue.assign(file.begin(), file.begin() + 300);
    run("copy:1");
    EXPECT_EQ(pc.received, "copy:1\r\n\x1bKERROR: file from device 1 broken off >");
    EXPECT_EQ(storedFile(controller->store(), "HELLO"), before);
}

// 4096 blocks make 1,048,608 bytes, far beyond what other tests send, so the waits get their own
// step limit instead of going through run(). The count 0x1000 also puts the high byte of the block
// count to use.
TEST_F(OnePc, AMegabyteFileGoesBothWays) {
    constexpr int steps = 20'000'000;
    const std::vector<std::uint8_t> file = makeFile("BIG", 0xE0F0, 4096);
    pc.sendQueue.assign(file.begin(), file.end());
    controller->typeLine("copy:1");
    ASSERT_TRUE(loop.runUntil([&] { return !controller->busy(); }, steps));
    ASSERT_EQ(storedFile(controller->store(), "BIG"), asText(file));

    pc.received.clear();
    controller->typeLine("copyBIG to:1");
    ASSERT_TRUE(loop.runUntil([&] { return !controller->busy(); }, steps));
    // Compared inside EXPECT_TRUE so that a failure prints the number of bytes and not two
    // megabyte strings.
    EXPECT_TRUE(pc.received == "copyBIG to:1\r\n" + asText(file) + ">")
        << pc.received.size() << " bytes came";
}

TEST_F(OnePc, CopyFromAFileTooLargeForTheStoreTakesItAllAndKeepsNothing) {
    handheld::FileStore& store = controller->store();
    for (const char* name : {"LARGEST", "FILLER"}) {
        // A header can state at most 0xFFFF blocks, which is 16,776,992 bytes with the header, so
        // one file may not fill the store. The second filler takes what the first left, and the 32
        // bytes taken off are its header.
        const int blocks = std::min(static_cast<int>(store.freeBytes() - 32) / 256, 0xFFFF);
        const std::vector<std::uint8_t> filler = makeFile(name, 0xE0F0, blocks);
        ASSERT_TRUE(store.add(filler.data(), static_cast<std::int32_t>(filler.size())));
    }
    const std::vector<std::uint8_t> file = makeFile("HUGE", 0xE0F0, 2);
    pc.sendQueue.assign(file.begin(), file.end());
    run("copy:1");
    // The PC must get rid of the whole file although nothing is kept; otherwise the remaining
    // bytes would stay queued and come in later as keys.
    EXPECT_TRUE(pc.sendQueue.empty());
    EXPECT_EQ(pc.received, "copy:1\r\n\x1bKERROR: no room for HUGE >");
    EXPECT_EQ(store.find("HUGE"), -1);
}

// The line is what is typed and also what identifies the case. The message is given without the
// "ERROR: " before it and the line end after it, which the test adds.
struct ErrorCase {
    const char* line;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.line;
}

class CommandErrors : public OnePc, public testing::WithParamInterface<ErrorCase> {};

// Echo, error and prompt share one listen, so the PC sees a single LAD and UNL. Any service
// command or talk address sent before the error was noticed would appear in this list.
TEST_P(CommandErrors, AreShownAndSendNothingElse) {
    const ErrorCase& c = GetParam();
    run(c.line);
    const std::string shown = std::string(c.line) + "\r\n\x1bKERROR: " + c.message + "\r\n>";
    EXPECT_EQ(pc.received, shown);
    EXPECT_EQ(pc.commands, (std::vector<std::uint8_t>{frames::LAD | 1, frames::UNL}));
}

// The cases divide syntax from meaning: "to:-1" is a well-formed number without a device, while
// "copy:x" gets the usage text. ABCDEFGHIJK has 11 characters, one more than a name field holds.
// "loop 12" shows that the whole argument is looked at and not its first digit.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandErrors,
    testing::Values(ErrorCase{.line = "copyNOPE to:1", .message = "no file NOPE"},
                    ErrorCase{.line = "copyREADME to:7", .message = "no device 7 on the loop"},
                    ErrorCase{.line = "copyREADME to:-1", .message = "no device -1 on the loop"},
                    ErrorCase{.line = "copy:0", .message = "no device 0 on the loop"},
                    ErrorCase{.line = "copy:x", .message = "use copy:N or copyNAME to:N"},
                    ErrorCase{.line = "copy:1:4", .message = "use copy:N or copyNAME to:N"},
                    ErrorCase{.line = "copyREADME 1", .message = "use copy:N or copyNAME to:N"},
                    ErrorCase{.line = "copyABCDEFGHIJK to:1",
                              .message = "use copy:N or copyNAME to:N"},
                    ErrorCase{.line = "frob", .message = "unknown command frob (help lists them)"},
                    ErrorCase{.line = "del NOPE", .message = "no file NOPE"},
                    ErrorCase{.line = "loop 4", .message = "use loop 1, 2 or 3"},
                    ErrorCase{.line = "loop 12", .message = "use loop 1, 2 or 3"},
                    ErrorCase{.line = "prt maybe", .message = "use prt on or prt off"},
                    ErrorCase{.line = "dos", .message = "use dos COMMAND"},
                    ErrorCase{.line = "get", .message = "use get DOSNAME"},
                    ErrorCase{.line = "put NOPE", .message = "no file NOPE"}),
    testsupport::ByPrinted());

struct ServiceCase {
    const char* line;
    const char* frames;  // what is sent between the echo and the prompt
};

void PrintTo(const ServiceCase& c, std::ostream* out) {
    *out << c.line;
}

class ServiceCommands : public OnePc, public testing::WithParamInterface<ServiceCase> {};

// For "loop 2" the whole text is the echo in one listen, then LAD 1, DDL 4, the line "2" and UNL,
// then the prompt in a listen of its own. The line ends are doubly escaped because describe writes
// them out as visible characters.
TEST_P(ServiceCommands, SendTheirFramesBetweenEchoAndPrompt) {
    const ServiceCase& c = GetParam();
    run(c.line);
    EXPECT_EQ(describe(loop.sent), std::string("CMD LAD 1, '") + c.line + "\\r\\n', CMD UNL, " +
                                       c.frames + ", CMD LAD 1, '>', CMD UNL");
}

// The number after DDL selects the service at the PC, and the argument follows as a line of data
// in the same listen. A bare "log" still sends an empty line, while prt sends no data at all. dcl
// goes out without addressing anyone, whereas sdc first makes the PC a listener.
INSTANTIATE_TEST_SUITE_P(
    Lines, ServiceCommands,
    testing::Values(ServiceCase{.line = "dos comspec /c dir",
                                .frames = "CMD LAD 1, CMD DDL 3, 'comspec /c dir\\r\\n', CMD UNL"},
                    ServiceCase{.line = "loop 2",
                                .frames = "CMD LAD 1, CMD DDL 4, '2\\r\\n', CMD UNL"},
                    ServiceCase{.line = "log display.log",
                                .frames = "CMD LAD 1, CMD DDL 5, 'display.log\\r\\n', CMD UNL"},
                    ServiceCase{.line = "log", .frames = "CMD LAD 1, CMD DDL 5, '\\r\\n', CMD UNL"},
                    ServiceCase{.line = "prt on", .frames = "CMD LAD 1, CMD DDL 1, CMD UNL"},
                    ServiceCase{.line = "PRT OFF", .frames = "CMD LAD 1, CMD DDL 2, CMD UNL"},
                    ServiceCase{.line = "dcl", .frames = "CMD DCL"},
                    ServiceCase{.line = "sdc", .frames = "CMD LAD 1, CMD SDC, CMD UNL"},
                    ServiceCase{.line = "local", .frames = "CMD GTL, CMD NRE"}),
    testsupport::ByPrinted());

// Without a second argument the name sent is built from the stored one, here HELLO.BAS for a BASIC
// file. With one, as for SCORES below, that text is passed on unchanged.
TEST_F(OnePc, PutSendsTheNameLineThenTheFile) {
    const std::string file = storedFile(controller->store(), "HELLO");
    run("put hello");
    EXPECT_EQ(pc.received, "put hello\r\nHELLO.BAS\r\n" + file + ">");
    // Three listens: the echo, then DDL 0 with name line and file together, then the prompt. An
    // UNL between name and file would add entries here.
    EXPECT_EQ(pc.commands, (std::vector<std::uint8_t>{frames::LAD | 1, frames::UNL, frames::LAD | 1,
                                                      frames::DDL | 0, frames::UNL, frames::LAD | 1,
                                                      frames::UNL}));
    pc.received.clear();
    run("put SCORES C:\\DATA\\SC.DAT");
    EXPECT_EQ(pc.received, "put SCORES C:\\DATA\\SC.DAT\r\nC:\\DATA\\SC.DAT\r\n" +
                               storedFile(controller->store(), "SCORES") + ">");
}

// DDT 0 goes to the PC as talker before the name is sent to it as listener, and then it is
// addressed to talk again for the file. Just the beginning is compared, since the file's bytes
// follow. The file is stored under the name in its header.
TEST_F(OnePc, GetAsksForTheFileByNameAndReadsIt) {
    const std::vector<std::uint8_t> file = makeFile("NOTES", 0x0001, 1);
    pc.sendQueue.assign(file.begin(), file.end());
    run("get notes.txt");
    EXPECT_EQ(describe(loop.sent).rfind("CMD LAD 1, 'get notes.txt\\r\\n', CMD UNL, "
                                        "CMD TAD 1, CMD DDT 0, "
                                        "CMD LAD 1, 'notes.txt\\r\\n', CMD UNL, "
                                        "CMD TAD 1, RDY SDA, '",
                                        0),
              0u)
        << describe(loop.sent);
    EXPECT_EQ(storedFile(controller->store(), "NOTES"), asText(file));
}

// The message repeats the name that was asked for, not the NOTFOUND of the header, and speaks of
// the PC where copy:N speaks of a device number.
TEST_F(OnePc, GetOfAFileThePcHasNotIsAnError) {
    const std::vector<std::uint8_t> header = notFoundHeader();
    pc.sendQueue.assign(header.begin(), header.end());
    run("get nothing.txt");
    EXPECT_TRUE(pc.received.ends_with("\x1bKERROR: no file nothing.txt on the PC >"))
        << pc.received;
}

// REN is followed by a LAD, since a device enters the remote state when it is addressed to listen
// while REN holds. Text written meanwhile is dropped and not saved up: after local the prompt
// comes alone, without "not shown" and without the echo of "local".
TEST_F(OnePc, ThePcHeldRemoteGetsNoDisplayUntilLocal) {
    run("remote");
    EXPECT_TRUE(controller->holdsRemote());
    EXPECT_EQ(describe(loop.sent),
              "CMD LAD 1, 'remote\\r\\n', CMD UNL, CMD REN, CMD LAD 1, CMD UNL");
    loop.sent.clear();
    script.showText("not shown");
    run("local");
    EXPECT_FALSE(controller->holdsRemote());
    EXPECT_EQ(describe(loop.sent), "CMD GTL, CMD NRE, CMD LAD 1, '>', CMD UNL");
}

// Holding the PC remote stops echo and prompt but not file data, so the bytes received are exactly
// the file.
TEST_F(OnePc, RemoteStillCopiesFilesToThePc) {
    run("remote");
    pc.received.clear();
    run("copyHELLO to:1");
    EXPECT_EQ(pc.received, storedFile(controller->store(), "HELLO"));
}

TEST_F(OnePc, HelpAndTheCommandsKeyListTheCommands) {
    run("help");
    for (const char* entry :
         {"copyNAME to:N[:L]", "copy:N[:L]", "dir", "del NAME", "put NAME [DOS]", "get DOS",
          "dos LINE", "loop D", "log [FILE]", "prt on|off", "dcl, sdc", "remote, local",
          "devs, setup", "cls", "help"}) {
        // Looking for the line end before and a space after each entry ties it to the start of a
        // row, so "dir" cannot match inside another word.
        EXPECT_NE(pc.received.find(std::string("\r\n") + entry + " "), std::string::npos) << entry;
    }
    // Cutting off the typed "help" leaves everything from the line end to the prompt. The key ESC
    // S must produce the same text and then show the unfinished "ab" again, so the started line is
    // not lost.
    const std::string listing = pc.received.substr(std::string("help").size());
    pc.received.clear();
    controller->typeKeys("ab\x1bS");
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(pc.received, "ab" + listing + "ab");
}

// ESC ESC drops "dcl" and gives a new prompt. The return after it then enters an empty line, which
// accounts for the second prompt and sends no DCL.
TEST_F(OnePc, AttentionAbandonsTheLine) {
    controller->typeKeys("dcl\x1b\x1b\r");
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(pc.received, "dcl\r\n>\r\n>");
    EXPECT_EQ(std::count(pc.commands.begin(), pc.commands.end(), frames::DCL), 0);
}

TEST_F(OnePc, ClearAndDeviceListing) {
    run("cls");
    // The literal is split after \x1b because E is a hexadecimal digit and would otherwise become
    // part of the escape. ESC K needs no such split.
    EXPECT_EQ(pc.received,
              "cls\r\n\x1b"
              "E>");
    pc.received.clear();
    run("devs");
    EXPECT_EQ(pc.received, "devs\r\n 1 PCIBM (display)\r\n>");
}

TEST_F(OnePc, DeleteRemovesAStoredFile) {
    run("del scores");
    EXPECT_EQ(controller->store().find("SCORES"), -1);
    EXPECT_EQ(pc.received, "del scores\r\n>");
}

// One line holds two statements separated by @: the reset addresses the loop again, then BOOT is
// read from the PC, and running it fetches KEYSET by name. No name line is sent for BOOT itself,
// as the received text shows.
TEST_F(OnePc, RunBootReadsItFromThePcAndItsStandInFetchesKeyset) {
    const std::vector<std::uint8_t> boot = makeFile("BOOT", 0xE214, 1);
    const std::vector<std::uint8_t> keyset = makeFile("KEYSET", 0xE214, 2);
    pc.sendQueue.assign(boot.begin(), boot.end());
    pc.sendQueue.insert(pc.sendQueue.end(), keyset.begin(), keyset.end());
    // A round gives at most the 288 bytes of BOOT, so the first read ends exactly where KEYSET
    // begins. With a larger round, bytes of both files would arrive together.
    pc.bytesPerRound = static_cast<int>(boot.size());
    controller->typeLine("RESET SIRAL @ RUN BOOT:PC");
    ASSERT_TRUE(loop.runUntil([&] { return controller->store().find("KEYSET") >= 0; }));
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(storedFile(controller->store(), "BOOT"), asText(boot));
    EXPECT_EQ(storedFile(controller->store(), "KEYSET"), asText(keyset));
    // The loop is addressed again without a clear: that would end the
    // transfer the PC holds ready.
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::IFC)), 0);
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::AAU)), 1);
    EXPECT_NE(std::find(pc.commands.begin(), pc.commands.end(), frames::DDT), pc.commands.end());
    // One echo, then nothing between the statements, one prompt at the end.
    EXPECT_EQ(pc.received, "RESET SIRAL @ RUN BOOT:PC\r\nkeyset.bas\r\n>");
    EXPECT_EQ(controller->failedCommands(), 0);
}

struct StatementCase {
    const char* name;
    const char* line;
    const char* shown;
};

class Statements : public OnePc, public testing::WithParamInterface<StatementCase> {};

// The failed statement is counted once and the rest of the line is not run.
TEST_P(Statements, AnErrorEndsTheLine) {
    run(GetParam().line);
    EXPECT_EQ(pc.received, GetParam().shown);
    EXPECT_EQ(controller->failedCommands(), 1);
}

// In the last case cls has already taken effect when nosuch fails, and dir leaves no listing. The
// literal is split after \x1b for the same reason as in the cls test.
INSTANTIATE_TEST_SUITE_P(
    Lines, Statements,
    testing::Values(StatementCase{.name = "ResetWithoutSiral",
                                  .line = "reset",
                                  .shown = "reset\r\n\x1bKERROR: use RESET SIRAL\r\n>"},
                    StatementCase{
                        .name = "RunWithoutDevice",
                        .line = "run boot",
                        .shown = "run boot\r\n\x1bKERROR: use RUN NAME:PC or RUN NAME:N\r\n>"},
                    StatementCase{.name = "SecondStatementUnknown",
                                  .line = "cls @ nosuch @ dir",
                                  .shown = "cls @ nosuch @ dir\r\n\x1b"
                                           "E>\r\n\x1bKERROR: unknown command nosuch "
                                           "(help lists them)\r\n>"}),
    testsupport::ByName());

// The answers show which frames the PC replaces: SAI and SDI bring data and then ETO. After UNT
// nobody is talker, so SDA comes back as it was sent, and so does AAD 4, because the PC already
// has an address.
TEST_F(OnePc, ScriptFramesAreAnsweredInOrder) {
    const Frame frameList[] = {
        wire::commandFrame(frames::TAD | 1), wire::readyFrame(frames::SAI),
        wire::readyFrame(frames::SDI),       wire::commandFrame(frames::UNT),
        wire::readyFrame(frames::SDA),       wire::readyFrame(frames::AAD | 4)};
    script.clearLogs();
    // The count must match the length of frameList, as the array is passed as a pointer.
    script.sendFrames(frameList, 6);
    ASSERT_TRUE(loop.settle());
    const auto& answers = script.scriptAnswers();
    EXPECT_EQ(describe(answers.data(), answers.size()),
              "CMD TAD 1, 'N', RDY ETO, 'PCIBM\\r\\n', RDY ETO, CMD UNT, RDY SDA, RDY AAD 4");
}

// The key is what makes the controller notice: it tries to poll address 1 and nobody takes it. The
// loop is then cleared and addressed once, and the key is still waiting at the PC and read
// afterwards.
TEST_F(OnePc, APcThatLostItsAddressIsSetUpAgain) {
    pc.address = -1;
    pc.sendQueue = {'x'};
    ASSERT_TRUE(loop.runUntil([&] { return observer.keys == "x"; }));
    EXPECT_EQ(pc.address, 1);
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::IFC)), 1);
    ASSERT_FALSE(observer.notes.empty());
    EXPECT_EQ(observer.notes[0], "the PC at 1 does not answer");
}

// Addressing again on command greets the PC in the same way as the first set-up, escape sequence
// and prompt included.
TEST_F(OnePc, SetupCommandAddressesTheLoopAgain) {
    run("setup");
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::AAU)), 1);
    EXPECT_TRUE(controller->setUpComplete());
    EXPECT_EQ(pc.received, "setup\r\n\x1b>>");
}

TEST(Timing, AFrameThatNeverComesBackIsGivenUp) {
    handheld::Timing timing;
    timing.answerTimeout = 5;
    timing.setUpRetry = 3;
    auto controller = std::make_unique<handheld::Controller>(timing);
    HandheldScript script(*controller);
    FakeDevice pc("PCIBM");
    FakeLoop loop(*controller, {&pc});
    RecordingObserver observer;
    controller->setObserver(&observer);
    ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));

    // From here the PC keeps the frames it gets, so the text never comes back round. The
    // controller must drop the text and its set-up state and not stay busy with it.
    pc.swallowing = true;
    script.showText("lost");
    ASSERT_TRUE(loop.runUntil([&] { return !controller->setUpComplete(); }));
    ASSERT_FALSE(observer.notes.empty());
    EXPECT_EQ(observer.notes.back(), "no answer from the loop");
    EXPECT_FALSE(controller->busy());

    pc.swallowing = false;
    ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));
    EXPECT_EQ(controller->pcAddress(), 1);
}

// No key and no command is involved: an idle controller finds the missing PC by its periodic check
// alone, shortened here to 10 so that it comes soon.
TEST(Timing, ThePresenceCheckFindsAPcThatLostItsAddress) {
    handheld::Timing timing;
    timing.presenceCheck = 10;
    auto controller = std::make_unique<handheld::Controller>(timing);
    FakeDevice pc("PCIBM");
    FakeLoop loop(*controller, {&pc});
    ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));
    loop.sent.clear();
    pc.address = -1;
    ASSERT_TRUE(loop.runUntil([&] { return pc.address == 1; }));
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::IFC)), 1);
}

// A PC that stops serving the loop for a while, as one with a prompt open or
// a program running, and then serves it again.
class BusyPc : public OnePc {
  protected:
    // Kept well above answerTimeout, so that a silence can outlast one answer and still count as
    // short.
    static constexpr int silence = 50;

    BusyPc() : OnePc(timing()) {}

    static handheld::Timing timing() {
        handheld::Timing t;
        t.answerTimeout = 5;
        t.setUpRetry = 3;
        t.silence = silence;
        return t;
    }

    // The PC holds every frame for `ticks` idle ticks of the handheld.
    void holdFor(int ticks) {
        pc.holding = true;
        // Measured from the present tick count, since set-up has already used some. The frames are
        // released before settle, which could not finish while the PC holds them.
        const int end = loop.idleTicks + ticks;
        ASSERT_TRUE(loop.runUntil([&] { return loop.idleTicks >= end; }));
        pc.holding = false;
        ASSERT_TRUE(loop.settle());
    }
};

// 20 * 50 = 1000 ticks go by, twenty times the silence that ends an idle loop. With a command
// under way the controller keeps waiting, and the file then arrives complete without a new set-up.
TEST_F(BusyPc, ACommandWaitsForThePcHoweverLong) {
    const std::string file = storedFile(controller->store(), "HELLO");
    controller->typeLine("put HELLO");
    holdFor(20 * silence);
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::IFC)), 0);
    EXPECT_TRUE(controller->setUpComplete());
    EXPECT_EQ(pc.received, "put HELLO\r\nHELLO.BAS\r\n" + file + ">");
}

// 45 ticks is below the limit of 50, so nothing is cleared and nothing is shown again, although
// answerTimeout is just 5.
TEST_F(BusyPc, IdleThroughAShortSilenceTheLoopStays) {
    holdFor(silence - 5);
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::IFC)), 0);
    EXPECT_EQ(pc.received, "");
}

TEST_F(BusyPc, IdleThroughALongSilenceTheLoopIsSetUpAgainWithoutALineFeed) {
    holdFor(silence + 5);
    ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));
    ASSERT_TRUE(loop.settle());
    // Addressed again without a clear, which would end what a PC coming
    // back from a long prompt starts then.
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::IFC)), 0);
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::AAU)), 1);
    ASSERT_FALSE(observer.notes.empty());
    EXPECT_EQ(observer.notes[0], "no answer from the loop");
    // A PC that was typing a command into the handheld would skip up to
    // the first line feed as its echo; the prompt it shows stands.
    EXPECT_EQ(pc.received, "\x1b>");
}

TEST_F(BusyPc, DisplayTextHeldThroughALongSilenceIsClearedAway) {
    script.showText("held");
    // Wait until the PC listens before holding, so that it is the text itself that gets stuck and
    // not an idle frame as in the test above. This is what makes the clear necessary here.
    ASSERT_TRUE(loop.runUntil([&] { return pc.listener; }));
    holdFor(silence + 5);
    ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));
    // Only an interface clear gets past a data frame that a device holds.
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::IFC)), 1);
}

TEST_F(BusyPc, ALostLinkEndsTheCommandAndSetsTheLoopUpAgain) {
    controller->typeLine("put HELLO");
    ASSERT_TRUE(loop.runUntil([&] { return pc.listener; }));
    controller->linkLost();
    ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(countFrames(loop.sent, wire::commandFrame(frames::IFC)), 1);
    // Searched for anywhere in the notes, because the new set-up may add its own after it.
    EXPECT_NE(std::find(observer.notes.begin(), observer.notes.end(), "ERROR: the loop was lost"),
              observer.notes.end());
}

// Two PCs on the loop, set up, the first one's display emptied.
class TwoPcs : public testing::Test {
  protected:
    // Only the first PC has been greeted, so only its display needs emptying. The logs of commands
    // and frames still hold the set-up, and a test that looks at them has to clear them first.
    void SetUp() override {
        ASSERT_TRUE(loop.runUntil([&] { return controller->setUpComplete(); }));
        ASSERT_TRUE(loop.settle());
        first.received.clear();
    }

    std::unique_ptr<handheld::Controller> controller = std::make_unique<handheld::Controller>();
    HandheldScript script{*controller};
    FakeDevice first{"PCIBM"};
    FakeDevice second{"PCTERM"};
    FakeLoop loop{*controller, {&first, &second}};
};

// Keys from the second PC make it the display before the echo is sent, so the first one sees
// nothing of the command, not even its first character.
TEST_F(TwoPcs, TheDisplayFollowsTheKeyboard) {
    second.sendQueue = {'d', 'e', 'v', 's', '\r'};
    ASSERT_TRUE(loop.runUntil([&] { return script.keysRead().size() == 5; }));
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(second.received, "devs\r\n 1 PCIBM\r\n 2 PCTERM (display)\r\n>");
    EXPECT_EQ(first.received, "");
    // Frames for the second PC passed through the first unchanged.
    EXPECT_FALSE(first.listener);
}

TEST_F(TwoPcs, ServicesAreAskedOfThePcThatTyped) {
    // The greeting addressed this PC with LAD 1 during set-up, which would defeat the check below.
    // Commands for the second PC pass through here too, so the check looks for its own listen
    // address and not for an empty list.
    first.commands.clear();
    second.sendQueue = {'p', 'r', 't', ' ', 'o', 'n', '\r'};
    ASSERT_TRUE(loop.runUntil([&] { return script.keysRead().size() == 7; }));
    ASSERT_TRUE(loop.settle());
    EXPECT_NE(std::find(second.commands.begin(), second.commands.end(), frames::DDL | 1),
              second.commands.end());
    EXPECT_EQ(std::find(first.commands.begin(), first.commands.end(), frames::LAD | 1),
              first.commands.end());
}

// A line typed on the handheld leaves the display where it was. Echo and prompt go to the first PC
// and the file alone to the second, with neither receiving the other's bytes.
TEST_F(TwoPcs, CopyToTheSecondPassesThroughTheFirst) {
    controller->typeLine("copyHELLO to:2");
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(second.received, storedFile(controller->store(), "HELLO"));
    EXPECT_EQ(first.received, "copyHELLO to:2\r\n>");
}

}  // namespace
