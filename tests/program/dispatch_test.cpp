// The dispatcher starts the service that LinkMode asks for, the display log
// first, and only once its input has begun to arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_port.h"
#include "machine/keyboard.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_console.h"
#include "tests/support/recording_ports.h"

namespace {

using testsupport::PrintTo;

enum class Outcome {
    nothing,         // no service ran: the queued bytes are still there
    waitedForInput,  // a service waited for its input (and the key ended it)
    loopSelected,    // the loop selection read its line
    logLineRead,     // the display log read its (empty) name line
};

struct DispatchCase {
    const char* name;
    std::uint8_t linkMode;
    std::uint8_t logState;
    std::string queued;
    Outcome outcome;
};

class Dispatch : public testing::TestWithParam<DispatchCase> {
  protected:
    void SetUp() override {
        hostMachine = testsupport::attachCardlessMachine();
        program::loadProgramState();
        testsupport::installRecordingConsole();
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
        loop::receiveQueue.put(static_cast<std::uint8_t>(byte));
    }
    // A service that waits for its input is ended by a key; the others find
    // their line complete.
    if (c.outcome == Outcome::waitedForInput) {
        hostMachine.host->keyboard().press(machine::HostKey{machine::HostKey::character, 'k'});
    }

    bool aborted = false;
    try {
        program::dispatchLinkMode();
    } catch (const core::Abort& abort) {
        EXPECT_EQ(abort.code, core::abortTransfer);
        aborted = true;
    }

    std::string left;
    for (std::uint8_t byte = 0; loop::receiveQueue.get(byte);) {
        left.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(aborted, c.outcome == Outcome::waitedForInput);
    EXPECT_STREQ(core::settings.loopSuffix, c.outcome == Outcome::loopSelected ? ":3" : "");
    if (c.outcome == Outcome::nothing) {
        EXPECT_EQ(left, c.queued);
        EXPECT_EQ(testsupport::recordedMessages(), std::vector<testsupport::RecordedMessage>{});
        EXPECT_EQ(core::state.linkMode, c.linkMode);
        EXPECT_EQ(core::state.logState, c.logState);
    }
    if (c.outcome == Outcome::loopSelected || c.outcome == Outcome::logLineRead) {
        EXPECT_EQ(left, "");
        EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
        EXPECT_EQ(core::state.logState, core::logOff);
    }
}

INSTANTIATE_TEST_SUITE_P(LinkModes, Dispatch,
                         testing::Values(DispatchCase{.name = "IdleShowsRatherThanDispatches",
                                                      .linkMode = core::linkIdleLocal,
                                                      .logState = core::logOff,
                                                      .queued = "3\n",
                                                      .outcome = Outcome::nothing},
                                         DispatchCase{.name = "RemoteWaiting",
                                                      .linkMode = core::linkRemoteWaiting,
                                                      .logState = core::logOff,
                                                      .queued = "3\n",
                                                      .outcome = Outcome::nothing},
                                         DispatchCase{.name = "UnknownValue",
                                                      .linkMode = 8,
                                                      .logState = core::logOff,
                                                      .queued = "3\n",
                                                      .outcome = Outcome::nothing},
                                         DispatchCase{.name = "NoInputYet",
                                                      .linkMode = core::linkSelectLoop,
                                                      .logState = core::logOff,
                                                      .queued = "",
                                                      .outcome = Outcome::nothing},
                                         DispatchCase{.name = "NoLogNameYet",
                                                      .linkMode = core::linkIdleLocal,
                                                      .logState = core::logNameAwaited,
                                                      .queued = "",
                                                      .outcome = Outcome::nothing},
                                         DispatchCase{.name = "RemoteReceiveUploads",
                                                      .linkMode = core::linkRemoteReceive,
                                                      .logState = core::logOff,
                                                      .queued = "x",
                                                      .outcome = Outcome::waitedForInput},
                                         DispatchCase{.name = "NamedUpload",
                                                      .linkMode = core::linkUploadNamed,
                                                      .logState = core::logOff,
                                                      .queued = "x",
                                                      .outcome = Outcome::waitedForInput},
                                         DispatchCase{.name = "Download",
                                                      .linkMode = core::linkDownload,
                                                      .logState = core::logOff,
                                                      .queued = "x",
                                                      .outcome = Outcome::waitedForInput},
                                         DispatchCase{.name = "BuiltInDownload",
                                                      .linkMode = core::linkDownloadBuiltIn,
                                                      .logState = core::logOff,
                                                      .queued = "x",
                                                      .outcome = Outcome::waitedForInput},
                                         DispatchCase{.name = "HostCommand",
                                                      .linkMode = core::linkHostCommand,
                                                      .logState = core::logOff,
                                                      .queued = "x",
                                                      .outcome = Outcome::waitedForInput},
                                         DispatchCase{.name = "SelectLoop",
                                                      .linkMode = core::linkSelectLoop,
                                                      .logState = core::logOff,
                                                      .queued = "3\n",
                                                      .outcome = Outcome::loopSelected},
                                         // The log name comes first, whatever service is asked for.
                                         DispatchCase{.name = "LogNameBeforeTheLoopSelection",
                                                      .linkMode = core::linkSelectLoop,
                                                      .logState = core::logNameAwaited,
                                                      .queued = "\n",
                                                      .outcome = Outcome::logLineRead},
                                         DispatchCase{.name = "LogNameWhileIdle",
                                                      .linkMode = core::linkIdleLocal,
                                                      .logState = core::logNameAwaited,
                                                      .queued = "\n",
                                                      .outcome = Outcome::logLineRead}),
                         testsupport::ByName{});

}  // namespace
