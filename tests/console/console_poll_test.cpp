/*
 * Calls the installed console driver's poll by hand, one pass at a time, and checks what a single
 * pass does with waiting keys and received bytes. Keys travel from the host keyboard to
 * loop::sendQueue; received bytes leave loop::receiveQueue for the screen, the log, the printer or
 * the dispatcher, depending on core::state. The tests therefore set the state and fill the queue
 * first, poll, and then look at both ends. The later tests cover what the two drivers share:
 * installing one, clearing the screen and naming the keyboard.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_driver.h"
#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_port.h"
#include "platform/dos_files.h"
#include "tests/console/started_program.h"
#include "tests/support/case_names.h"

namespace {

using host::MachineKind;
using testsupport::PrintTo;

struct DriverCase {
    const char* name;
    MachineKind machine;
    // Number of the poll, counted from 1 after SetUp, that takes the first waiting key. Later
    // looks come at multiples of it.
    int firstKeyCall;
};

const DriverCase drivers[] = {
    {.name = "Bios", .machine = MachineKind::pcIbm, .firstKeyCall = 12},
    {.name = "Terminal", .machine = MachineKind::pcTerm, .firstKeyCall = 11},
};

class ConsolePoll : public consoletest::StartedProgram,
                    public testing::WithParamInterface<DriverCase> {
  protected:
    // The output is emptied after the clear because clearing a terminal screen itself writes
    // escape codes to it.
    void SetUp() override {
        start(GetParam().machine);
        console::clearScreen();
        output->clear();
    }

    static void poll() { console::driver->poll(); }
};

TEST_P(ConsolePoll, LooksAtTheKeyboardOnItsCadence) {
    type("ab");
    std::vector<int> keyCalls;
    std::string sent;
    // Three looks for two keys: with 12 the loop makes 36 polls, the keys come at polls 12 and 24,
    // and the look at 36 finds the keyboard empty. A driver that took both keys in one look would
    // record one call instead of two.
    const int calls = 3 * GetParam().firstKeyCall;
    for (int call = 1; call <= calls; ++call) {
        poll();
        const std::string now = takeSent();
        if (!now.empty()) {
            keyCalls.push_back(call);
            sent += now;
        }
    }
    const int first = GetParam().firstKeyCall;
    EXPECT_EQ(keyCalls, (std::vector<int>{first, 2 * first})) << "one key per look";
    EXPECT_EQ(sent, "ab");
}

TEST_P(ConsolePoll, RequestsServiceWhileTheSendQueueHoldsBytes) {
    // Starts at 0 so that the 1 seen below can only come from the poll. The second poll, made
    // after the queue was drained, has to lower the flag again.
    loop::port.serviceRequest = 0;
    putAll(loop::sendQueue, "k");
    poll();
    EXPECT_EQ(loop::port.serviceRequest, 1);
    takeSent();
    poll();
    EXPECT_EQ(loop::port.serviceRequest, 0);
}

TEST_P(ConsolePoll, ShowsOneReceivedByteAPassWhileIdleOrRemoteWaiting) {
    for (std::uint8_t mode : {core::linkIdleLocal, core::linkRemoteWaiting}) {
        console::clearScreen();
        core::state.linkMode = mode;
        // Two bytes, one poll: A reaches the screen and B stays queued. Taking B out for the check
        // also leaves the queue empty for the second mode.
        putAll(loop::receiveQueue, "AB");
        poll();
        EXPECT_EQ(screenRow(0), "A") << "mode " << int{mode};
        EXPECT_EQ(takeAll(loop::receiveQueue), "B") << "mode " << int{mode};
    }
}

TEST_P(ConsolePoll, LeavesReceivedBytesToTheRequestedService) {
    core::state.linkMode = core::linkSelectLoop;
    // The digit and the line feed are consumed as one answer, which turns into the suffix ":2".
    // Shown bytewise, the 2 would stand on row 0.
    putAll(loop::receiveQueue, "2\n");
    poll();
    EXPECT_STREQ(core::settings.loopSuffix, ":2") << "the dispatcher started the loop selection";
    EXPECT_EQ(screenRow(0), "") << "the line was not shown";
}

TEST_P(ConsolePoll, AwaitedLogNameGoesToTheDispatcherThenTheDisplayIsLogged) {
    core::state.logState = core::logNameAwaited;
    // The first poll takes the name up to its line feed and opens the log; only the byte queued
    // afterwards belongs in the file, so it must hold exactly Z.
    putAll(loop::receiveQueue, "display.log\n");
    poll();
    ASSERT_EQ(core::state.logState, core::logActive);
    EXPECT_TRUE(loop::receiveQueue.isEmpty()) << "the whole line in one poll: not shown bytewise";
    putAll(loop::receiveQueue, "Z");
    poll();
    // Closed before the file is read back, and the handle is set to noFile so that the state no
    // longer names a closed file.
    platform::closeFile(core::state.openFile);
    core::state.openFile = platform::noFile;
    EXPECT_EQ(testsupport::readHostFile(directory.path / "display.log"), "Z");
    EXPECT_NE(shown().find('Z'), std::string::npos) << "a logged byte is shown too";
}

TEST_P(ConsolePoll, PrinterModeSendsTheByteToThePrinterInsteadOfTheScreen) {
    // An open file in core::state.printer is enough to divert received bytes; no key is pressed to
    // switch the mode on.
    core::state.printer = platform::createFile("printed.txt");
    ASSERT_NE(core::state.printer, platform::noFile);
    putAll(loop::receiveQueue, "P");
    poll();
    platform::closeFile(core::state.printer);
    core::state.printer = platform::noFile;
    EXPECT_EQ(testsupport::readHostFile(directory.path / "printed.txt"), "P");
    EXPECT_EQ(screenRow(0), "");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConsolePoll, testing::ValuesIn(drivers), testsupport::ByName());

using SharedOperations = consoletest::StartedProgram;

TEST_F(SharedOperations, InstallingADriverChoosesItsScreenAndKeyboard) {
    start(MachineKind::pcIbm);
    console::installTerminalConsole();
    EXPECT_FALSE(console::biosConsoleInstalled());
    EXPECT_TRUE(host->terminalScreenActive());
    EXPECT_EQ(host->keyboard().currentMode(), machine::Keyboard::Mode::terminal);
    // Going back on the same machine shows that an install undoes the other driver's choice of
    // screen and keyboard mode, not just sets its own.
    console::installBiosConsole();
    EXPECT_TRUE(console::biosConsoleInstalled());
    EXPECT_FALSE(host->terminalScreenActive());
    EXPECT_EQ(host->keyboard().currentMode(), machine::Keyboard::Mode::bios);
}

struct ClearCase {
    const char* name;
    MachineKind machine;
    // Bytes the clear sends to the front end: none for the BIOS screen, two escape codes for the
    // terminal.
    const char* output;
};

class ClearScreen : public consoletest::StartedProgram,
                    public testing::WithParamInterface<ClearCase> {};

TEST_P(ClearScreen, BlanksEverythingAndHomesTheCursor) {
    start(GetParam().machine);
    ASSERT_NE(screenRow(0), "") << "the banner stands there first";
    console::clearScreen();
    for (int row = 0; row < machine::Screen::rows; ++row) {
        EXPECT_EQ(screenRow(row), "") << "row " << row;
    }
    // The machine keeps a separate cursor for each screen, so the check has to ask the one that is
    // active.
    const bool terminal = host->terminalScreenActive();
    EXPECT_EQ(terminal ? host->terminal().cursorRow() : host->screen().cursorRow(), 0);
    EXPECT_EQ(terminal ? host->terminal().cursorColumn() : host->screen().cursorColumn(), 0);
    EXPECT_EQ(output->text(), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, ClearScreen,
    testing::Values(
        ClearCase{.name = "Bios", .machine = MachineKind::pcIbm, .output = ""},
        ClearCase{.name = "Terminal", .machine = MachineKind::pcTerm, .output = "\x1bh\x1bJ"}),
    testsupport::ByName());

TEST_F(SharedOperations, KeyboardActiveNamesTheMachine) {
    start(MachineKind::pcTerm);
    console::showKeyboardActive();
    EXPECT_NE(output->text().find("The PCTERM keyboard is active"), std::string::npos)
        << output->text();
}

}  // namespace
