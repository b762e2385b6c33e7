#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/program_state.h"
#include "handheld/controller.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_console.h"
#include "platform/host.h"
#include "platform/ports.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/console/started_program.h"
#include "tests/support/case_names.h"
#include "tests/support/handheld_script.h"
#include "tests/support/loop_fixture.h"

namespace {

using host::MachineKind;
using machine::HostKey;

using KeyHandling = consoletest::StartedProgram;
using testsupport::PrintTo;

// Both strings are raw bytes: keys goes into the handler one byte at a time, and sent is the
// entire content expected in the send queue afterwards.
struct SentCase {
    const char* name;
    std::string keys;
    std::string sent;
};

class BiosKeysSent : public KeyHandling, public testing::WithParamInterface<SentCase> {};

TEST_P(BiosKeysSent, ReachTheSendQueueAsTheTableSays) {
    start(MachineKind::pcIbm);
    for (char key : GetParam().keys) {
        console::handleBiosKey(static_cast<std::uint8_t>(key));
    }
    EXPECT_EQ(takeSent(), GetParam().sent);
    // Keys that send nothing are ignored silently, so this also holds for the cases with an empty
    // sent.
    EXPECT_EQ(output->text(), "") << "no bell, nothing shown";
}

// Codes whose letter is A to F are written with \033, because a hex escape takes in every hex
// digit after it: "\x1bA" would be read as one number, not as ESC and A. Codes such as "\x1bK" can
// keep the hex form.
INSTANTIATE_TEST_SUITE_P(
    Keys, BiosKeysSent,
    testing::Values(
        SentCase{.name = "Backspace", .keys = "\x08", .sent = "\x1b\x08"},
        SentCase{.name = "Tab", .keys = "\x09", .sent = "\x1bI"},
        SentCase{.name = "ShiftTab", .keys = "\xE0", .sent = "\x1bi"},
        SentCase{.name = "Up", .keys = "\xDC", .sent = "\033A"},
        SentCase{.name = "Down", .keys = "\xDD", .sent = "\033B"},
        SentCase{.name = "Right", .keys = "\xDF", .sent = "\033C"},
        SentCase{.name = "Left", .keys = "\xDE", .sent = "\033D"},
        SentCase{.name = "Home", .keys = "\xC8", .sent = "\x1bV"},
        SentCase{.name = "End", .keys = "\xC9", .sent = "\x1bU"},
        SentCase{.name = "PageUp", .keys = "\xCA", .sent = "\x1bh"},
        SentCase{.name = "PageDown", .keys = "\xCB", .sent = "\033F"},
        SentCase{.name = "Del", .keys = "\xCF", .sent = "\x1bP"},
        SentCase{.name = "Ins", .keys = "\xCE", .sent = "\x1bQ"},
        SentCase{.name = "CtrlRight", .keys = "\xD0", .sent = "\x1bK"},
        SentCase{.name = "F9", .keys = "\xDA", .sent = "\x1bS"},
        SentCase{.name = "F10", .keys = "\xDB", .sent = "\x1bT"},
        SentCase{.name = "CtrlHomeDoesNothing", .keys = "\xCC", .sent = ""},
        SentCase{.name = "CtrlEndDoesNothing", .keys = "\xCD", .sent = ""},
        SentCase{.name = "CtrlLeftDoesNothing", .keys = "\xD1", .sent = ""},
        SentCase{.name = "UnknownExtendedKeyDoesNothing", .keys = "\xFF", .sent = ""},
        SentCase{
            .name = "HighCharacterOutsideTheTableDoesNothing", .keys = "\x80\xC7\xE1", .sent = ""},
        SentCase{.name = "EscIsAnOrdinaryCharacter", .keys = "\x1b", .sent = "\x1b"},
        SentCase{.name = "EscTwiceIsAttention", .keys = "\x1b\x1b", .sent = "\x1b\x1b"},
        SentCase{.name = "EnterAndCtrlLetters", .keys = "\r\x01\x1a", .sent = "\r\x01\x1a"},
        SentCase{.name = "PlainText", .keys = "dir", .sent = "dir"}),
    testsupport::ByName());

// The same table form as for the BIOS keys, but here the keys are the byte sequences a terminal
// sends, and ESC is held back until the next byte decides its meaning.
class TerminalKeysSent : public KeyHandling, public testing::WithParamInterface<SentCase> {};

TEST_P(TerminalKeysSent, ReachTheSendQueueAsTheTableSays) {
    start(MachineKind::pcTerm);
    handleTerminalBytes(GetParam().keys);
    EXPECT_EQ(takeSent(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeysSent,
    testing::Values(
        SentCase{.name = "EscAloneSendsNothing", .keys = "\x1b", .sent = ""},
        SentCase{.name = "EscTwiceIsAttention", .keys = "\x1b\x1b", .sent = "\x1b\x1b"},
        SentCase{.name = "ArrowsPassThrough",
                 .keys = "\033A\x1b"
                         "B\x1b"
                         "C\x1b"
                         "D",
                 .sent = "\033A\x1b"
                         "B\x1b"
                         "C\x1b"
                         "D"},
        SentCase{.name = "PrevIsBeginningOfLine", .keys = "\x1bS", .sent = "\x1bV"},
        SentCase{.name = "NextIsEndOfLine", .keys = "\x1bT", .sent = "\x1bU"},
        SentCase{.name = "DeleteLineIsDeleteToEnd", .keys = "\x1bM", .sent = "\x1bK"},
        SentCase{.name = "HomeIsToTop", .keys = "\x1bH\x1bh", .sent = "\x1bh\x1bh"},
        SentCase{.name = "HomeDownPassesThrough", .keys = "\033F", .sent = "\033F"},
        SentCase{.name = "SelectIsOrvixCommands", .keys = "\x1b&P", .sent = "\x1bS"},
        SentCase{.name = "AmpersandWithAnotherByteIsDropped", .keys = "\x1b&xy", .sent = "y"},
        SentCase{.name = "TabAfterEscIsSentAndEscStillWaits",
                 .keys = "\x1b\tA",
                 .sent = "\x1bI\x1b"
                         "A"},
        SentCase{
            .name = "TabClosesAnOpenAmpersandWithoutSending", .keys = "\x1b&\tA", .sent = "\033A"},
        SentCase{.name = "TabAndBackspace", .keys = "\t\b", .sent = "\x1bI\x1b\x08"},
        SentCase{.name = "PlainTextAndEnter", .keys = "ls\r", .sent = "ls\r"},
        SentCase{.name = "OtherCodesGoOnAsEscCodes",
                 .keys = "\x1bi\x1bP\x1bQ",
                 .sent = "\x1bi\x1bP\x1bQ"}),
    testsupport::ByName());

// What shows that a function key ran its function.
struct FunctionCase {
    const char* name;
    // Code given to handleBiosKey in a single call.
    std::uint8_t biosKey;
    // Letter that follows ESC on the terminal keyboard; p to v stand for F1 to F7 in order.
    char softKeyLetter;
    std::string typed;  // answers for the prompt the function opens
    // Looked for anywhere in the shown text, so prompts and messages around it do not matter.
    std::string shownText;
};

class FunctionKeys : public KeyHandling, public testing::WithParamInterface<FunctionCase> {};

// F8 is left out because it ends the program and has its own test. A typed "\r" is an empty answer
// that closes the prompt. F7 is recognized by the load error for a shell path that does not exist,
// so no shell runs.
const FunctionCase functionCases[] = {
    {.name = "F1Upload",
     .biosKey = console::keyF1,
     .softKeyLetter = 'p',
     .typed = "\r",
     .shownText = "Upload which file to PC? "},
    {.name = "F2Download",
     .biosKey = console::keyF2,
     .softKeyLetter = 'q',
     .typed = "\r",
     .shownText = "Download which file to ORVIX? "},
    {.name = "F3Setup",
     .biosKey = console::keyF3,
     .softKeyLetter = 'r',
     .typed = "",
     .shownText = "type: RESET SIRAL @ RUN BOOT:PC [ENDLINE] on ORVIX"},
    {.name = "F4Help",
     .biosKey = console::keyF4,
     .softKeyLetter = 's',
     .typed = "",
     .shownText = "Function keys:"},
    {.name = "F5Printer",
     .biosKey = console::keyF5,
     .softKeyLetter = 't',
     .typed = "",
     .shownText = "All characters will go to the printer until F5 is pressed"},
    {.name = "F6Directory",
     .biosKey = console::keyF6,
     .softKeyLetter = 'u',
     .typed = "\r",
     .shownText = "Which directory? "},
    {.name = "F7Shell",
     .biosKey = console::keyF7,
     .softKeyLetter = 'v',
     .typed = "",
     .shownText = "ERROR: Couldn't load /nonexistent/NOSHELL.EXE"},
};

TEST_P(FunctionKeys, RunTheirFunctionOnTheBiosKeyboard) {
    start(MachineKind::pcIbm);
    // The answer must be waiting before the key is handled, because the prompt reads it inside
    // that same call. An empty keyboard afterwards shows that the prompt consumed it.
    type(GetParam().typed);
    console::handleBiosKey(GetParam().biosKey);
    EXPECT_NE(shown().find(GetParam().shownText), std::string::npos) << shown();
    EXPECT_TRUE(host->keyboard().empty()) << "the prompt took its answer";
}

TEST_P(FunctionKeys, RunTheirFunctionOnTheSoftKeys) {
    start(MachineKind::pcTerm);
    type(GetParam().typed);
    handleTerminalBytes(std::string("\x1b") + GetParam().softKeyLetter);
    EXPECT_NE(shown().find(GetParam().shownText), std::string::npos) << shown();
    EXPECT_TRUE(host->keyboard().empty()) << "the prompt took its answer";
    // The ESC and the letter are both used up by the function; neither may leak into the send
    // queue.
    EXPECT_EQ(takeSent(), "") << "a soft key is not sent to the handheld";
}

INSTANTIATE_TEST_SUITE_P(Keys, FunctionKeys, testing::ValuesIn(functionCases),
                         testsupport::ByName());

TEST_F(KeyHandling, F4BlanksTheBiosScreenBeforeTheHelp) {
    start(MachineKind::pcIbm);
    console::handleBiosKey(console::keyF4);
    EXPECT_EQ(screenRow(0), "Editing keys which work as they are marked:");
    // Row 3 is the empty line after the title and the two rows of editing keys, so text left there
    // would come from the earlier screen.
    EXPECT_EQ(screenRow(3), "") << "the banner is gone";
}

TEST_F(KeyHandling, F3DropsTypedAheadKeysAndAsksForBoot) {
    start(MachineKind::pcIbm);
    // The a is in the send queue when F3 arrives. F3 has to empty the queue, or the character
    // would go out ahead of the boot exchange.
    console::handleBiosKey('a');
    console::handleBiosKey(console::keyF3);
    EXPECT_EQ(takeSent(), "");
    EXPECT_EQ(core::state.linkMode, core::linkDownloadBuiltIn);
}

TEST_F(KeyHandling, ExitKeyEndsTheProgramWhenTheLoopWasNeverActive) {
    for (MachineKind kind : {MachineKind::pcIbm, MachineKind::pcTerm}) {
        start(kind);
        // Set after start so that it holds whatever start left in the field. With the loop
        // inactive the key ends the program directly, by raising exitFlag.
        loop::port.loopActive = 0;
        if (kind == MachineKind::pcIbm) {
            console::handleBiosKey(console::keyF8);
        } else {
            handleTerminalBytes("\x1bw");
        }
        EXPECT_EQ(core::state.exitFlag, 1);
    }
}

struct FullQueueCase {
    const char* name;
    MachineKind machine;
};

class FullSendQueue : public KeyHandling, public testing::WithParamInterface<FullQueueCase> {
  protected:
    // Takes one raw byte, which suits a plain character. Editing codes differ between the
    // keyboards, so the tests below choose those themselves.
    void press(std::uint8_t key) {
        if (GetParam().machine == MachineKind::pcIbm) {
            console::handleBiosKey(key);
        } else {
            console::handleTerminalKey(key);
        }
    }
};

TEST_P(FullSendQueue, RingsTheBellAndDropsACharacter) {
    start(GetParam().machine);
    fillSendQueue('k');
    press('x');
    // One bell and nothing else; the untouched queue below shows that x neither went in nor pushed
    // out an older byte.
    EXPECT_EQ(output->text(), "\a");
    EXPECT_EQ(takeSent(), std::string(loop::ByteQueue::capacity, 'k'));
}

// The handheld empties the queue while the code waits; the code goes in
// whole, after everything that was queued before it.
TEST_P(FullSendQueue, CodeWaitsServingTheLoopUntilTheHandheldMakesRoom) {
    start(GetParam().machine);
    handheld::Controller& handheld = *host->simulatedHandheld();
    for (int pass = 0; pass < 20000 && !handheld.pcFound(); ++pass) {
        program::mainLoopPass();
    }
    ASSERT_TRUE(handheld.pcFound()) << "the handheld never set the loop up";
    testsupport::HandheldScript script(handheld);
    fillSendQueue('k');
    loop::port.serviceRequest = 1;
    if (GetParam().machine == MachineKind::pcIbm) {
        console::handleBiosKey(console::keyUp);
    } else {
        handleTerminalBytes("\033A");
    }
    std::string read(reinterpret_cast<const char*>(script.keysRead().data()),
                     static_cast<std::size_t>(script.keysRead().size()));
    const std::string queued = read + takeSent();
    EXPECT_FALSE(read.empty()) << "the handheld read keys while the code waited";
    EXPECT_EQ(queued, std::string(loop::ByteQueue::capacity, 'k') + "\033A");
    EXPECT_EQ(output->text().find('\a'), std::string::npos) << "a code never rings the bell";
}

// A loop on which nothing ever happens: the handheld has gone away. Counts the
// service polls (each reads R1 twice).
class SilentLoop : public platform::PortSpace {
  public:
    static constexpr platform::PortAddress base = 0x1700;

    std::uint8_t in(platform::PortAddress address) override {
        // R1 sits one above the base address. Other ports are not counted, and all of them read as
        // 0, so the loop code sees no event.
        if (address == base + 1) {
            ++r1Reads;
        }
        return 0x00;
    }
    // Writes vanish, so nothing the loop code sends can change what it reads next.
    void out(platform::PortAddress, std::uint8_t) override {}
    std::uint8_t readMemory(std::uint32_t) override { return 0xFF; }

    int r1Reads = 0;
};

// 128 keys wait and the handheld has gone: an editing key gives up with the
// bell, and the function keys still run their functions.
TEST_P(FullSendQueue, FunctionKeysStillWorkAfterACodeGaveUp) {
    start(GetParam().machine);
    // Declared before the attachment that refers to it, and so still alive when the attachment is
    // destroyed.
    SilentLoop silent;
    platform::PortAttachment silentPorts(silent);
    // Comes after start, so that the loop code leaves the machine's own card and talks to the
    // silent ports from here on.
    loop::port.portMap = testsupport::cardPortMap(SilentLoop::base);
    fillSendQueue('k');
    const bool bios = GetParam().machine == MachineKind::pcIbm;
    if (bios) {
        console::handleBiosKey(console::keyUp);
    } else {
        handleTerminalBytes("\033A");
    }
    // The wait ended by itself with exactly one bell. Without a limit the call above would not
    // return and no later key could be handled.
    EXPECT_EQ(output->text(), "\a");
    if (bios) {
        console::handleBiosKey(console::keyF4);
    } else {
        handleTerminalBytes("\x1bs");
    }
    // Help needs no room in the send queue, so a full queue must not hold it up. F8 is tried next
    // for the same reason.
    EXPECT_EQ(screenRow(0), "Editing keys which work as they are marked:");
    if (bios) {
        console::handleBiosKey(console::keyF8);
    } else {
        handleTerminalBytes("\x1bw");
    }
    EXPECT_EQ(core::state.exitFlag, 1);
    // Still just the original bytes: the abandoned code left no ESC behind, and the two function
    // keys queued nothing.
    EXPECT_EQ(takeSent(), std::string(loop::ByteQueue::capacity, 'k'));
}

// Never half a code, and never a frozen keyboard: the code waits a while for
// room for both bytes, then gives up with the bell; while the handheld still
// takes nothing, the next code gives up at once; once there is room a code
// goes in whole again.
TEST(FullSendQueueWithoutHandheld, CodeGivesUpWithTheBellAndNeverGoesInHalf) {
    testsupport::RecordedMachine cardless = testsupport::attachCardlessMachine();
    program::loadProgramState();
    SilentLoop silent;
    platform::PortAttachment silentPorts(silent);
    loop::port.portMap = testsupport::cardPortMap(SilentLoop::base);
    loop::sendQueue.reset();
    while (loop::sendQueue.put('k')) {
    }
    std::uint8_t taken = 0;
    loop::sendQueue.get(taken);  // room for one byte only

    console::sendKeyCode('A');
    EXPECT_EQ(cardless.output->text(), "\a");
    EXPECT_GT(silent.r1Reads, 0) << "the loop was served while the code waited";
    EXPECT_EQ(loop::sendQueue.room(), 1) << "no half code";

    const int readsBefore = silent.r1Reads;
    console::sendKeyCode('B');
    EXPECT_EQ(cardless.output->text(), "\a\a");
    EXPECT_EQ(silent.r1Reads, readsBefore) << "a stalled handheld is not waited for again";

    loop::sendQueue.get(taken);
    console::sendKeyCode('C');
    EXPECT_EQ(cardless.output->text(), "\a\a") << "room for the code: no bell";
    std::string queued;
    while (loop::sendQueue.get(taken)) {
        queued.push_back(static_cast<char>(taken));
    }
    EXPECT_EQ(queued, std::string(loop::ByteQueue::capacity - 2, 'k') + "\033C");
    EXPECT_FALSE(console::keys.sendStalled);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, FullSendQueue,
    testing::Values(FullQueueCase{.name = "Bios", .machine = MachineKind::pcIbm},
                    FullQueueCase{.name = "Terminal", .machine = MachineKind::pcTerm}),
    testsupport::ByName());

// A host key and the one-byte code the BIOS read must return for it, the same kind of code that
// handleBiosKey takes.
struct ScanCase {
    const char* name;
    HostKey key;
    std::uint8_t code;
};

class BiosKeyRead : public KeyHandling, public testing::WithParamInterface<ScanCase> {};

TEST_P(BiosKeyRead, TranslatesExtendedKeysByTheScanCodeTable) {
    start(MachineKind::pcIbm);
    // 0 means that no key waits. That is why a key without a code has to give 0xFF: Ctrl-@ carries
    // character 0 and would otherwise look like an empty keyboard.
    EXPECT_EQ(console::readBiosKeyIfAvailable(), 0) << "no key waits";
    host->keyboard().press(GetParam().key);
    EXPECT_EQ(console::readBiosKeyIfAvailable(), GetParam().code);
}

// Read together with the BiosKeysSent table this gives the whole path: Shift-Tab becomes 0xE0
// here, and 0xE0 is sent as ESC i there. Keypad keys keep their character, and Alt with a capital
// letter or a digit falls through to 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Keys, BiosKeyRead,
    testing::Values(
        ScanCase{.name = "Character", .key = {HostKey::character, 'q'}, .code = 'q'},
        ScanCase{.name = "ShiftTab", .key = {HostKey::shiftTab, 0}, .code = 0xE0},
        ScanCase{.name = "Up", .key = {HostKey::up, 0}, .code = 0xDC},
        ScanCase{.name = "Down", .key = {HostKey::down, 0}, .code = 0xDD},
        ScanCase{.name = "Left", .key = {HostKey::left, 0}, .code = 0xDE},
        ScanCase{.name = "Right", .key = {HostKey::right, 0}, .code = 0xDF},
        ScanCase{.name = "Home", .key = {HostKey::home, 0}, .code = 0xC8},
        ScanCase{.name = "End", .key = {HostKey::end, 0}, .code = 0xC9},
        ScanCase{.name = "PageUp", .key = {HostKey::pageUp, 0}, .code = 0xCA},
        ScanCase{.name = "PageDown", .key = {HostKey::pageDown, 0}, .code = 0xCB},
        ScanCase{.name = "CtrlHome", .key = {HostKey::ctrlHome, 0}, .code = 0xCC},
        ScanCase{.name = "CtrlEnd", .key = {HostKey::ctrlEnd, 0}, .code = 0xCD},
        ScanCase{.name = "Insert", .key = {HostKey::insert, 0}, .code = 0xCE},
        ScanCase{.name = "Delete", .key = {HostKey::del, 0}, .code = 0xCF},
        ScanCase{.name = "CtrlLeftTakesTheHigherCode", .key = {HostKey::ctrlLeft, 0}, .code = 0xD1},
        ScanCase{.name = "CtrlRight", .key = {HostKey::ctrlRight, 0}, .code = 0xD0},
        ScanCase{.name = "F1", .key = {HostKey::f1, 0}, .code = 0xD2},
        ScanCase{.name = "F10", .key = {HostKey::f10, 0}, .code = 0xDB},
        ScanCase{.name = "CtrlAtHasNoCode", .key = {HostKey::character, 0}, .code = 0xFF},
        ScanCase{.name = "AltShiftLetterIsNotInTheTable", .key = {HostKey::alt, 'A'}, .code = 0xFF},
        ScanCase{.name = "AltDigitIsNotInTheTable", .key = {HostKey::alt, '1'}, .code = 0xFF},
        ScanCase{.name = "KeypadDigitIsTheDigit", .key = {HostKey::keypad, '7'}, .code = '7'},
        ScanCase{
            .name = "KeypadOperatorIsTheCharacter", .key = {HostKey::keypad, '+'}, .code = '+'},
        ScanCase{.name = "KeypadEnterIsEnter", .key = {HostKey::keypad, 0x0D}, .code = 0x0D}),
    testsupport::ByName());

// Alt with Shift and a letter reaches neither keyboard's handheld as ESC and
// the letter, which the handheld would take as a cursor move.
TEST_F(KeyHandling, AltWithShiftAndALetterSendsNothing) {
    start(MachineKind::pcIbm);
    for (const char letter : std::string("ABCDK")) {
        host->keyboard().press(HostKey{HostKey::alt, static_cast<std::uint8_t>(letter)});
        // Each of these keys is read as 0xFF, which the handler ignores, so nothing is queued for
        // any letter.
        console::handleBiosKey(console::readBiosKeyIfAvailable());
    }
    EXPECT_EQ(takeSent(), "");
    // Switches the same machine to the terminal keyboard, where the key must not be delivered at
    // all.
    host->useTerminalScreen(true);
    host->keyboard().press(HostKey{HostKey::alt, 'A'});
    EXPECT_EQ(platform::readKeyNoWait(), 0) << "the terminal keyboard has no Alt key";
}

// The keypad types digits, operators and Enter on both keyboards.
TEST_F(KeyHandling, KeypadKeysReachTheHandheldAsTheirCharacters) {
    const std::string keys = "12+3*4-5/6.7\r";
    for (const MachineKind machine : {MachineKind::pcIbm, MachineKind::pcTerm}) {
        start(machine);
        for (const char c : keys) {
            host->keyboard().press(HostKey{HostKey::keypad, static_cast<std::uint8_t>(c)});
        }
        // All 13 keys are pressed before the first is read, so one read per character finds a key
        // each time and the order is tested as well.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (machine == MachineKind::pcIbm) {
                console::handleBiosKey(console::readBiosKeyIfAvailable());
            } else {
                // The terminal handler gets its bytes from the DOS console read, not from the BIOS
                // read and its code table.
                console::handleTerminalKey(static_cast<std::uint8_t>(platform::readKeyNoWait()));
            }
        }
        EXPECT_EQ(takeSent(), keys);
    }
}

}  // namespace
