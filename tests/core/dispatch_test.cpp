// The dispatcher starts the service that LinkMode asks for, the display log
// first, and only once its input has begun to arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/main_loop.h"
#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_port.h"
#include "machine/keyboard.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_console.h"
#include "tests/support/recording_ports.h"

namespace {

using testsupport::PrintTo;

// The test tells these apart by their traces: the bytes left in the receive queue, whether an
// Abort was thrown, and whether the loop suffix was set. A new outcome needs a trace of its own in
// the checks below.
enum class Outcome {
    nothing,         // no service ran: the queued bytes are still there
    waitedForInput,  // a service waited for its input (and the key ended it)
    loopSelected,    // the loop selection read its line
    logLineRead,     // the display log read its (empty) name line
};

// The two state bytes and the queued text are everything that varies between cases. The text is in
// the queue before the dispatcher is called, so an empty string means that no input has arrived.
struct DispatchCase {
    const char* name;
    std::uint8_t linkMode;
    std::uint8_t logState;
    std::string queued;
    Outcome outcome;
};

// The services run against a recording console and recording ports, which lets a case check that
// nothing was said as well as what was done.
class Dispatch : public testing::TestWithParam<DispatchCase> {
  protected:
    // The port map and the console are set after loadProgramState, so that loading cannot replace
    // them. The ports are attached last, when the register already has its quiet value, so the
    // first read made through them sees it.
    void SetUp() override {
        hostMachine = testsupport::attachCardlessMachine();
        core::loadProgramState();
        testsupport::installRecordingConsole();
        // No detection runs in this test, so the register addresses have to be filled in by hand
        // before a service touches the loop.
        loop::port.portMap = testsupport::cardPortMap(0x1700);
        ports.setValue(0x1701, 0x00);  // a quiet loop
        ports.attach();
    }

    testsupport::RecordedMachine hostMachine;
    testsupport::RecordingPorts ports;
};

TEST_P(Dispatch, StartsAtMostTheRequestedService) {
    const DispatchCase& c = GetParam();
    core::state.linkMode = c.linkMode;
    core::state.logState = c.logState;
    for (char byte : c.queued) {
        // The bytes go straight into the receive queue, bypassing the loop hardware, so the
        // dispatcher finds them as if they had already been received.
        loop::receiveQueue.put(static_cast<std::uint8_t>(byte));
    }
    // A service that waits for its input is ended by a key; the others find
    // their line complete.
    if (c.outcome == Outcome::waitedForInput) {
        // The key has to be waiting before the dispatcher is called, because the call does not
        // return while the service waits. The queued "x" has no line end, so it is enough to start
        // the service but not to complete its line, and the key then breaks the wait.
        hostMachine.host->keyboard().press(machine::HostKey{machine::HostKey::character, 'k'});
    }

    // A service stopped by the key leaves through an exception, so the test notes it in a flag and
    // goes on to the common checks. Only core::Abort is caught; another exception type would fail
    // the case.
    bool aborted = false;
    try {
        core::dispatchLinkMode();
    } catch (const core::Abort& abort) {
        EXPECT_EQ(abort.code, core::abortTransfer);
        aborted = true;
    }

    std::string left;
    // Taking bytes until get() reports an empty queue collects what the service did not read. It
    // also leaves the shared queue empty for the next case.
    for (std::uint8_t byte = 0; loop::receiveQueue.get(byte);) {
        left.push_back(static_cast<char>(byte));
    }
    // The comparison works in both directions: a waiting service must abort, and the other
    // outcomes must return normally.
    EXPECT_EQ(aborted, c.outcome == Outcome::waitedForInput);
    // The line "3\n" becomes the suffix ":3", the digit with a colon in front and without the line
    // end. In the other outcomes the suffix must still be empty, which also shows that a log name
    // line was not taken for a loop number.
    EXPECT_STREQ(core::settings.loopSuffix, c.outcome == Outcome::loopSelected ? ":3" : "");
    // Doing nothing is checked in full: the input is kept for a later call, no message appears and
    // neither state byte moves. The unknown mode 8, for example, is left at 8 and not reset to
    // idle.
    if (c.outcome == Outcome::nothing) {
        EXPECT_EQ(left, c.queued);
        EXPECT_EQ(testsupport::recordedMessages(), std::vector<testsupport::RecordedMessage>{});
        EXPECT_EQ(core::state.linkMode, c.linkMode);
        EXPECT_EQ(core::state.logState, c.logState);
    }
    // A service that finishes consumes its whole line, line end included, and returns both states
    // to rest. In LogNameBeforeTheLoopSelection the mode starts as linkSelectLoop and still ends
    // as linkIdleLocal with no suffix set, so the pending loop request is dropped, not carried out
    // afterwards. The empty name in that line switches the log off.
    if (c.outcome == Outcome::loopSelected || c.outcome == Outcome::logLineRead) {
        EXPECT_EQ(left, "");
        EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
        EXPECT_EQ(core::state.logState, core::logOff);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LinkModes, Dispatch,
    testing::Values(DispatchCase{"IdleShowsRatherThanDispatches", 0, 0, "3\n", Outcome::nothing},
                    DispatchCase{"RemoteWaiting", 5, 0, "3\n", Outcome::nothing},
                    DispatchCase{"UnknownValue", 8, 0, "3\n", Outcome::nothing},
                    DispatchCase{"NoInputYet", 7, 0, "", Outcome::nothing},
                    DispatchCase{"NoLogNameYet", 0, 1, "", Outcome::nothing},
                    DispatchCase{"RemoteReceiveUploads", 1, 0, "x", Outcome::waitedForInput},
                    DispatchCase{"NamedUpload", 2, 0, "x", Outcome::waitedForInput},
                    DispatchCase{"Download", 3, 0, "x", Outcome::waitedForInput},
                    DispatchCase{"BuiltInDownload", 4, 0, "x", Outcome::waitedForInput},
                    DispatchCase{"HostCommand", 6, 0, "x", Outcome::waitedForInput},
                    DispatchCase{"SelectLoop", 7, 0, "3\n", Outcome::loopSelected},
                    // The log name comes first, whatever service is asked for.
                    DispatchCase{"LogNameBeforeTheLoopSelection", 7, 1, "\n", Outcome::logLineRead},
                    DispatchCase{"LogNameWhileIdle", 0, 1, "\n", Outcome::logLineRead}),
    testsupport::ByName{});

}  // namespace
