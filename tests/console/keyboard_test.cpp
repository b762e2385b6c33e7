#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/main_loop.h"
#include "core/program_state.h"
#include "handheld/controller.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_console.h"
#include "platform/host.h"
#include "platform/ports.h"
#include "tests/console/started_program.h"
#include "tests/support/case_names.h"
#include "tests/support/handheld_script.h"
#include "tests/support/loop_fixture.h"

namespace {

using host::MachineKind;
using machine::HostKey;

using KeyHandling = consoletest::StartedProgram;
using testsupport::PrintTo;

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
    EXPECT_EQ(output->text(), "") << "no bell, nothing shown";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BiosKeysSent,
    testing::Values(SentCase{"Backspace", "\x08", "\x1b\x08"}, SentCase{"Tab", "\x09", "\x1bI"},
                    SentCase{"ShiftTab", "\xE0", "\x1bi"}, SentCase{"Up", "\xDC", "\033A"},
                    SentCase{"Down", "\xDD", "\033B"}, SentCase{"Right", "\xDF", "\033C"},
                    SentCase{"Left", "\xDE", "\033D"}, SentCase{"Home", "\xC8", "\x1bV"},
                    SentCase{"End", "\xC9", "\x1bU"}, SentCase{"PageUp", "\xCA", "\x1bh"},
                    SentCase{"PageDown", "\xCB", "\033F"}, SentCase{"Del", "\xCF", "\x1bP"},
                    SentCase{"Ins", "\xCE", "\x1bQ"}, SentCase{"CtrlRight", "\xD0", "\x1bK"},
                    SentCase{"F9", "\xDA", "\x1bS"}, SentCase{"F10", "\xDB", "\x1bT"},
                    SentCase{"CtrlHomeDoesNothing", "\xCC", ""},
                    SentCase{"CtrlEndDoesNothing", "\xCD", ""},
                    SentCase{"CtrlLeftDoesNothing", "\xD1", ""},
                    SentCase{"UnknownExtendedKeyDoesNothing", "\xFF", ""},
                    SentCase{"HighCharacterOutsideTheTableDoesNothing", "\x80\xC7\xE1", ""},
                    SentCase{"EscIsAnOrdinaryCharacter", "\x1b", "\x1b"},
                    SentCase{"EscTwiceIsAttention", "\x1b\x1b", "\x1b\x1b"},
                    SentCase{"EnterAndCtrlLetters", "\r\x01\x1a", "\r\x01\x1a"},
                    SentCase{"PlainText", "dir", "dir"}),
    testsupport::ByName());

class TerminalKeysSent : public KeyHandling, public testing::WithParamInterface<SentCase> {};

TEST_P(TerminalKeysSent, ReachTheSendQueueAsTheTableSays) {
    start(MachineKind::pcTerm);
    handleTerminalBytes(GetParam().keys);
    EXPECT_EQ(takeSent(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeysSent,
    testing::Values(SentCase{"EscAloneSendsNothing", "\x1b", ""},
                    SentCase{"EscTwiceIsAttention", "\x1b\x1b", "\x1b\x1b"},
                    SentCase{"ArrowsPassThrough",
                             "\033A\x1b"
                             "B\x1b"
                             "C\x1b"
                             "D",
                             "\033A\x1b"
                             "B\x1b"
                             "C\x1b"
                             "D"},
                    SentCase{"PrevIsBeginningOfLine", "\x1bS", "\x1bV"},
                    SentCase{"NextIsEndOfLine", "\x1bT", "\x1bU"},
                    SentCase{"DeleteLineIsDeleteToEnd", "\x1bM", "\x1bK"},
                    SentCase{"HomeIsToTop", "\x1bH\x1bh", "\x1bh\x1bh"},
                    SentCase{"HomeDownPassesThrough", "\033F", "\033F"},
                    SentCase{"SelectIsOrvixCommands", "\x1b&P", "\x1bS"},
                    SentCase{"AmpersandWithAnotherByteIsDropped", "\x1b&xy", "y"},
                    SentCase{"TabAfterEscIsSentAndEscStillWaits", "\x1b\tA",
                             "\x1bI\x1b"
                             "A"},
                    SentCase{"TabClosesAnOpenAmpersandWithoutSending", "\x1b&\tA", "\033A"},
                    SentCase{"TabAndBackspace", "\t\b", "\x1bI\x1b\x08"},
                    SentCase{"PlainTextAndEnter", "ls\r", "ls\r"},
                    SentCase{"OtherCodesGoOnAsEscCodes", "\x1bi\x1bP\x1bQ", "\x1bi\x1bP\x1bQ"}),
    testsupport::ByName());

// What shows that a function key ran its function.
struct FunctionCase {
    const char* name;
    std::uint8_t biosKey;
    char softKeyLetter;
    std::string typed;  // answers for the prompt the function opens
    std::string shownText;
};

class FunctionKeys : public KeyHandling, public testing::WithParamInterface<FunctionCase> {};

const FunctionCase functionCases[] = {
    {"F1Upload", console::keyF1, 'p', "\r", "Upload which file to PC? "},
    {"F2Download", console::keyF2, 'q', "\r", "Download which file to ORVIX? "},
    {"F3Setup", console::keyF3, 'r', "", "type: RESET SIRAL @ RUN BOOT:PC [ENDLINE] on ORVIX"},
    {"F4Help", console::keyF4, 's', "", "Function keys:"},
    {"F5Printer", console::keyF5, 't', "",
     "All characters will go to the printer until F5 is pressed"},
    {"F6Directory", console::keyF6, 'u', "\r", "Which directory? "},
    {"F7Shell", console::keyF7, 'v', "", "ERROR: Couldn't load /nonexistent/NOSHELL.EXE"},
};

TEST_P(FunctionKeys, RunTheirFunctionOnTheBiosKeyboard) {
    start(MachineKind::pcIbm);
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
    EXPECT_EQ(takeSent(), "") << "a soft key is not sent to the handheld";
}

INSTANTIATE_TEST_SUITE_P(Keys, FunctionKeys, testing::ValuesIn(functionCases),
                         testsupport::ByName());

TEST_F(KeyHandling, F4BlanksTheBiosScreenBeforeTheHelp) {
    start(MachineKind::pcIbm);
    console::handleBiosKey(console::keyF4);
    EXPECT_EQ(screenRow(0), "Editing keys which work as they are marked:");
    EXPECT_EQ(screenRow(3), "") << "the banner is gone";
}

TEST_F(KeyHandling, F3DropsTypedAheadKeysAndAsksForBoot) {
    start(MachineKind::pcIbm);
    console::handleBiosKey('a');
    console::handleBiosKey(console::keyF3);
    EXPECT_EQ(takeSent(), "");
    EXPECT_EQ(core::state.linkMode, core::linkDownloadBuiltIn);
}

TEST_F(KeyHandling, ExitKeyEndsTheProgramWhenTheLoopWasNeverActive) {
    for (MachineKind kind : {MachineKind::pcIbm, MachineKind::pcTerm}) {
        start(kind);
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
    EXPECT_EQ(output->text(), "\a");
    EXPECT_EQ(takeSent(), std::string(loop::ByteQueue::capacity, 'k'));
}

// The handheld empties the queue while the code waits; the code goes in
// whole, after everything that was queued before it.
TEST_P(FullSendQueue, CodeWaitsServingTheLoopUntilTheHandheldMakesRoom) {
    start(GetParam().machine);
    handheld::Controller& handheld = *host->simulatedHandheld();
    for (int pass = 0; pass < 20000 && !handheld.pcFound(); ++pass) {
        core::mainLoopPass();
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
        if (address == base + 1) {
            ++r1Reads;
        }
        return 0x00;
    }
    void out(platform::PortAddress, std::uint8_t) override {}
    std::uint8_t readMemory(std::uint32_t) override { return 0xFF; }

    int r1Reads = 0;
};

// 128 keys wait and the handheld has gone: an editing key gives up with the
// bell, and the function keys still run their functions.
TEST_P(FullSendQueue, FunctionKeysStillWorkAfterACodeGaveUp) {
    start(GetParam().machine);
    SilentLoop silent;
    platform::PortAttachment silentPorts(silent);
    loop::port.portMap = testsupport::cardPortMap(SilentLoop::base);
    fillSendQueue('k');
    const bool bios = GetParam().machine == MachineKind::pcIbm;
    if (bios) {
        console::handleBiosKey(console::keyUp);
    } else {
        handleTerminalBytes("\033A");
    }
    EXPECT_EQ(output->text(), "\a");
    if (bios) {
        console::handleBiosKey(console::keyF4);
    } else {
        handleTerminalBytes("\x1bs");
    }
    EXPECT_EQ(screenRow(0), "Editing keys which work as they are marked:");
    if (bios) {
        console::handleBiosKey(console::keyF8);
    } else {
        handleTerminalBytes("\x1bw");
    }
    EXPECT_EQ(core::state.exitFlag, 1);
    EXPECT_EQ(takeSent(), std::string(loop::ByteQueue::capacity, 'k'));
}

// Never half a code, and never a frozen keyboard: the code waits a while for
// room for both bytes, then gives up with the bell; while the handheld still
// takes nothing, the next code gives up at once; once there is room a code
// goes in whole again.
TEST(FullSendQueueWithoutHandheld, CodeGivesUpWithTheBellAndNeverGoesInHalf) {
    testsupport::RecordedMachine cardless = testsupport::attachCardlessMachine();
    core::loadProgramState();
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

INSTANTIATE_TEST_SUITE_P(Drivers, FullSendQueue,
                         testing::Values(FullQueueCase{"Bios", MachineKind::pcIbm},
                                         FullQueueCase{"Terminal", MachineKind::pcTerm}),
                         testsupport::ByName());

struct ScanCase {
    const char* name;
    HostKey key;
    std::uint8_t code;
};

class BiosKeyRead : public KeyHandling, public testing::WithParamInterface<ScanCase> {};

TEST_P(BiosKeyRead, TranslatesExtendedKeysByTheScanCodeTable) {
    start(MachineKind::pcIbm);
    EXPECT_EQ(console::readBiosKeyIfAvailable(), 0) << "no key waits";
    host->keyboard().press(GetParam().key);
    EXPECT_EQ(console::readBiosKeyIfAvailable(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BiosKeyRead,
    testing::Values(
        ScanCase{"Character", {HostKey::character, 'q'}, 'q'},
        ScanCase{"ShiftTab", {HostKey::shiftTab, 0}, 0xE0}, ScanCase{"Up", {HostKey::up, 0}, 0xDC},
        ScanCase{"Down", {HostKey::down, 0}, 0xDD}, ScanCase{"Left", {HostKey::left, 0}, 0xDE},
        ScanCase{"Right", {HostKey::right, 0}, 0xDF}, ScanCase{"Home", {HostKey::home, 0}, 0xC8},
        ScanCase{"End", {HostKey::end, 0}, 0xC9}, ScanCase{"PageUp", {HostKey::pageUp, 0}, 0xCA},
        ScanCase{"PageDown", {HostKey::pageDown, 0}, 0xCB},
        ScanCase{"CtrlHome", {HostKey::ctrlHome, 0}, 0xCC},
        ScanCase{"CtrlEnd", {HostKey::ctrlEnd, 0}, 0xCD},
        ScanCase{"Insert", {HostKey::insert, 0}, 0xCE}, ScanCase{"Delete", {HostKey::del, 0}, 0xCF},
        ScanCase{"CtrlLeftTakesTheHigherCode", {HostKey::ctrlLeft, 0}, 0xD1},
        ScanCase{"CtrlRight", {HostKey::ctrlRight, 0}, 0xD0},
        ScanCase{"F1", {HostKey::f1, 0}, 0xD2}, ScanCase{"F10", {HostKey::f10, 0}, 0xDB},
        ScanCase{"CtrlAtHasNoCode", {HostKey::character, 0}, 0xFF},
        ScanCase{"AltShiftLetterIsNotInTheTable", {HostKey::alt, 'A'}, 0xFF},
        ScanCase{"AltDigitIsNotInTheTable", {HostKey::alt, '1'}, 0xFF},
        ScanCase{"KeypadDigitIsTheDigit", {HostKey::keypad, '7'}, '7'},
        ScanCase{"KeypadOperatorIsTheCharacter", {HostKey::keypad, '+'}, '+'},
        ScanCase{"KeypadEnterIsEnter", {HostKey::keypad, 0x0D}, 0x0D}),
    testsupport::ByName());

// Alt with Shift and a letter reaches neither keyboard's handheld as ESC and
// the letter, which the handheld would take as a cursor move.
TEST_F(KeyHandling, AltWithShiftAndALetterSendsNothing) {
    start(MachineKind::pcIbm);
    for (const char letter : std::string("ABCDK")) {
        host->keyboard().press(HostKey{HostKey::alt, static_cast<std::uint8_t>(letter)});
        console::handleBiosKey(console::readBiosKeyIfAvailable());
    }
    EXPECT_EQ(takeSent(), "");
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
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (machine == MachineKind::pcIbm) {
                console::handleBiosKey(console::readBiosKeyIfAvailable());
            } else {
                console::handleTerminalKey(static_cast<std::uint8_t>(platform::readKeyNoWait()));
            }
        }
        EXPECT_EQ(takeSent(), keys);
    }
}

}  // namespace
