// The PC as a loop device, through the in-process loop: the handheld sends
// frames and the PC's answers and state are looked at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_state.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/system_fixture.h"

namespace {

using testsupport::PrintTo;

using wire::Frame;
namespace frames = wire::frames;

// Takes an int because joining a frame code and an address with | gives one; the cast brings it
// back to the byte a frame carries.
Frame command(int byte) {
    return wire::commandFrame(static_cast<std::uint8_t>(byte));
}
// The same for ready frames, such as AAD with an address in its low bits.
Frame ready(int byte) {
    return wire::readyFrame(static_cast<std::uint8_t>(byte));
}

// Sends frames from the handheld and gives what came back to it.
std::string answers(testsupport::System& system, const std::vector<Frame>& script) {
    testsupport::HandheldScript& handheld = system.script();
    // Earlier answers are dropped, so the result describes this script alone.
    handheld.clearLogs();
    handheld.sendFrames(script.data(), static_cast<int>(script.size()));
    if (!system.runUntilHandheldIdle()) {
        // A text that no expected answer matches, so a loop that never falls idle shows up as a
        // failed comparison in the tests that compare.
        return "(no answer)";
    }
    return testsupport::describe(handheld.scriptAnswers().data(), handheld.scriptAnswers().size());
}

// Both are used as masks on the status byte, so a test can check the mode or the printer without
// regard to the other bits.
constexpr int statusLinkMode = testsupport::pcStatus::linkMode;
constexpr int statusPrinter = testsupport::pcStatus::printer;

// The handheld's own work waits while its script runs, so it does not read
// the key in the meantime.
bool runUntilIdentifyAsksForService(testsupport::System& system) {
    // A typed key reaches the send queue only after some work by the PC, so identify frames are
    // repeated until one asks for service. The limit turns an endless wait into a failure.
    constexpr int tries = 200;
    for (int i = 0; i < tries; ++i) {
        answers(system, {wire::identifyFrame(0)});
        const auto& log = system.script().scriptAnswers();
        // Exactly one frame must have come back, and the service request bit in it is what the PC
        // added on the way.
        if (log.size() == 1 && (log[0] & wire::serviceRequestBit) != 0) {
            return true;
        }
    }
    // Records the failure with its reason but does not leave the test; the caller does that by
    // asserting on the false returned here.
    ADD_FAILURE() << "no identify frame came back asking for service in " << tries << " tries";
    return false;
}

class LoopDevice : public testing::Test {
  protected:
    // Waits until the handheld has set up the loop, after which the PC has address 1. A failure
    // here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(system.runUntilSetUp()); }
    testsupport::System system;
};

// A script, the frames the handheld gets back, and the address the PC then shows, where a negative
// number stands for none.
struct AddressCase {
    const char* name;
    std::vector<Frame> script;
    const char* answers;
    int address;
};

class Addressing : public LoopDevice, public testing::WithParamInterface<AddressCase> {};

TEST_P(Addressing, TakesTheAddressGivenAndPassesTheNextOn) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(answers(system, c.script), c.answers);
    const std::string shown =
        c.address < 0 ? "no loop address" : "loop address " + std::to_string(c.address);
    // The bars on both sides make the match exact: "loop address 3" would otherwise also be found
    // in "loop address 30".
    EXPECT_NE(system.loopStatus().find(" | " + shown + " | "), std::string::npos)
        << system.loopStatus();
}

// After AAU the PC has no address; it takes the one in the next AAD and passes on the number one
// higher, so 5 goes back as 6 and 30 as 31. The number 31 is no usable address: it is passed on
// unchanged and the PC stays without one. When no AAU comes first, AAD 7 goes by untouched and the
// PC keeps address 1.
INSTANTIATE_TEST_SUITE_P(
    Frames, Addressing,
    testing::Values(AddressCase{.name = "Five",
                                .script = {command(frames::AAU), ready(frames::AAD | 5)},
                                .answers = "CMD AAU, RDY AAD 6",
                                .address = 5},
                    AddressCase{.name = "Zero",
                                .script = {command(frames::AAU), ready(frames::AAD)},
                                .answers = "CMD AAU, RDY AAD 1",
                                .address = 0},
                    AddressCase{.name = "Thirty",
                                .script = {command(frames::AAU), ready(frames::AAD | 30)},
                                .answers = "CMD AAU, RDY AAD 31",
                                .address = 30},
                    AddressCase{.name = "ThirtyOneGivesNone",
                                .script = {command(frames::AAU), ready(frames::AAD | 31)},
                                .answers = "CMD AAU, RDY AAD 31",
                                .address = -1},
                    AddressCase{.name = "KeptWhileAddressed",
                                .script = {ready(frames::AAD | 7)},
                                .answers = "RDY AAD 7",
                                .address = 1},
                    AddressCase{.name = "OtherReadyFramesPassed",
                                .script = {ready(frames::ETO), ready(frames::NRD)},
                                .answers = "RDY ETO, RDY NRD",
                                .address = 1}),
    testsupport::ByName());

TEST_F(LoopDevice, AnswersIdentificationAndStatusAsTalker) {
    // The PC replaces each request with its data and ends the data with ETO: the device name for
    // SDI, one letter for SAI and the status byte for SST. The status is zero because the PC is
    // idle and local. TAD and UNT themselves come back unchanged.
    EXPECT_EQ(answers(system, {command(frames::TAD | 1), ready(frames::SDI), ready(frames::SAI),
                               ready(frames::SST), command(frames::UNT)}),
              "CMD TAD 1, 'PCIBM\\r\\n', RDY ETO, 'N', RDY ETO, '\\x00', RDY ETO, CMD UNT");
    // Not addressed to talk, the PC passes the requests on and starts nothing.
    EXPECT_EQ(answers(system, {ready(frames::SDI), ready(frames::SDA)}), "RDY SDI, RDY SDA");
}

TEST_F(LoopDevice, TheStatusByteShowsRequestModeAndPrinter) {
    // A key typed on the PC waits in its send queue: identify frames that
    // pass the PC come back asking for service.
    system.type("x");
    // Needed before the status is asked for, because the key may not have reached the send queue
    // yet.
    ASSERT_TRUE(runUntilIdentifyAsksForService(system));
    // The sign '@' is 0x40, where the idle PC of the test before answered 0x00: only the waiting
    // key has been added.
    EXPECT_EQ(answers(system, {command(frames::TAD | 1), ready(frames::SST), command(frames::UNT)}),
              "CMD TAD 1, '@', RDY ETO, CMD UNT");
    // With no script running, the handheld goes back to its own work and fetches the key.
    ASSERT_TRUE(system.runUntil([&] { return system.script().keysRead().size() == 1; },
                                "the handheld reads the key"));
    // Once the key is read nothing asks for service any more, so the status byte below is 0x09
    // without the 0x40 seen above.
    EXPECT_EQ(system.script().keysRead()[0], 'x');

    // Remote waiting, printer on.
    EXPECT_EQ(answers(system, {command(frames::REN), command(frames::LAD | 1),
                               command(frames::DDL | 1), command(frames::UNL),
                               command(frames::TAD | 1), ready(frames::SST), command(frames::UNT)}),
              "CMD REN, CMD LAD 1, CMD DDL 1, CMD UNL, CMD TAD 1, '\\x09', RDY ETO, CMD UNT");
}

// What the handheld and the user see after the frames: the status byte that
// SST returns (LinkMode and the logging bit) and remote or local on the
// status line. The flags behind them are the unit tables' business.
struct StateCase {
    const char* name;
    std::vector<Frame> script;
    int linkMode;
    int remote;
    // Off unless a case says otherwise; only the display log case sets it.
    int logState = core::logOff;
};

class StateChanges : public LoopDevice, public testing::WithParamInterface<StateCase> {};

TEST_P(StateChanges, FollowTheFrames) {
    constexpr int statusLogging = testsupport::pcStatus::logging;
    const StateCase& c = GetParam();
    // The returned frames are ignored, because these cases look only at the state the script
    // leaves behind.
    answers(system, c.script);
    // Remote or local is the last field of the status line, so the end of the text is compared.
    EXPECT_TRUE(system.loopStatus().ends_with(c.remote ? " | remote" : " | local"))
        << system.loopStatus();
    // The whole byte is compared, not a masked part, so a printer or service request bit set by
    // mistake fails the case too.
    EXPECT_EQ(system.askStatus(), c.linkMode | (c.logState != core::logOff ? statusLogging : 0));
}

// Listen and talk commands for address 1, the one the PC has after the set-up.
constexpr int LAD1 = frames::LAD | 1;
constexpr int TAD1 = frames::TAD | 1;

// Several cases differ only in order or addressing. REN alone changes the link mode, and the PC
// turns remote only when it is then told to listen. GTL before UNL makes it local, but after UNL
// it is no longer a listener and stays remote. The same holds for device dependent commands: DDL 3
// acts on a listener and DDT 0 on a talker, and without that addressing both leave the PC idle.
// NRE ends remote even for a PC that no longer listens, while DCL in remote keeps the remote flag.
INSTANTIATE_TEST_SUITE_P(
    Frames, StateChanges,
    testing::Values(StateCase{.name = "RenWaitsRemote",
                              .script = {command(frames::REN)},
                              .linkMode = core::linkRemoteWaiting,
                              .remote = 0},
                    StateCase{.name = "RenThenListenIsRemote",
                              .script = {command(frames::REN), command(LAD1)},
                              .linkMode = core::linkRemoteReceive,
                              .remote = 1},
                    StateCase{.name = "GtlAsListenerGoesLocal",
                              .script = {command(frames::REN), command(LAD1), command(frames::GTL),
                                         command(frames::UNL)},
                              .linkMode = core::linkRemoteWaiting,
                              .remote = 0},
                    StateCase{.name = "GtlNotListenerKeepsRemote",
                              .script = {command(frames::REN), command(LAD1), command(frames::UNL),
                                         command(frames::GTL)},
                              .linkMode = core::linkRemoteWaiting,
                              .remote = 1},
                    StateCase{.name = "NreEndsRemote",
                              .script = {command(frames::REN), command(LAD1), command(frames::UNL),
                                         command(frames::NRE)},
                              .linkMode = core::linkIdleLocal,
                              .remote = 0},
                    StateCase{.name = "ListenThenUnlisten",
                              .script = {command(LAD1), command(frames::UNL)},
                              .linkMode = core::linkIdleLocal,
                              .remote = 0},
                    StateCase{.name = "ListenOtherAddressKeepsListener",
                              .script = {command(LAD1), command(frames::LAD | 2)},
                              .linkMode = core::linkIdleLocal,
                              .remote = 0},
                    StateCase{.name = "TalkThenUntalk",
                              .script = {command(TAD1), command(frames::UNT)},
                              .linkMode = core::linkIdleLocal,
                              .remote = 0},
                    StateCase{.name = "TalkEndsListening",
                              .script = {command(LAD1), command(TAD1)},
                              .linkMode = core::linkIdleLocal,
                              .remote = 0},
                    StateCase{.name = "Ddl0NamedUpload",
                              .script = {command(LAD1), command(frames::DDL | 0)},
                              .linkMode = core::linkUploadNamed,
                              .remote = 0},
                    StateCase{.name = "Ddl3DosCommand",
                              .script = {command(LAD1), command(frames::DDL | 3)},
                              .linkMode = core::linkHostCommand,
                              .remote = 0},
                    StateCase{.name = "Ddl4LoopSelection",
                              .script = {command(LAD1), command(frames::DDL | 4)},
                              .linkMode = core::linkSelectLoop,
                              .remote = 0},
                    StateCase{.name = "Ddl5DisplayLog",
                              .script = {command(LAD1), command(frames::DDL | 5)},
                              .linkMode = core::linkIdleLocal,
                              .remote = 0,
                              .logState = core::logNameAwaited},
                    StateCase{.name = "DdlNotListenerIgnored",
                              .script = {command(frames::DDL | 3)},
                              .linkMode = core::linkIdleLocal,
                              .remote = 0},
                    StateCase{.name = "Ddt0Download",
                              .script = {command(TAD1), command(frames::DDT | 0)},
                              .linkMode = core::linkDownload,
                              .remote = 0},
                    StateCase{.name = "Ddt0NotTalkerIgnored",
                              .script = {command(frames::DDT | 0)},
                              .linkMode = core::linkIdleLocal,
                              .remote = 0},
                    StateCase{.name = "InterfaceClearEndsAddressing",
                              .script = {command(frames::REN), command(LAD1), command(frames::IFC)},
                              .linkMode = core::linkRemoteReceive,
                              .remote = 1},
                    StateCase{.name = "DeviceClearInRemote",
                              .script = {command(frames::REN), command(LAD1), command(frames::UNL),
                                         command(frames::DCL)},
                              .linkMode = core::linkRemoteWaiting,
                              .remote = 1}),
    testsupport::ByName());

TEST_F(LoopDevice, PrinterOnAndOffByDeviceDependentCommands) {
    // DDL acts only on a listener, so it stands between LAD and UNL. DDL 1 turns the printer on
    // and DDL 2 below turns it off.
    answers(system, {command(LAD1), command(frames::DDL | 1), command(frames::UNL)});
    EXPECT_TRUE(system.shows("All characters will go to the printer")) << system.screen();
    // Masked, because this test is about the printer bit and not about the link mode beside it.
    EXPECT_EQ(system.askStatus() & statusPrinter, statusPrinter);
    answers(system, {command(LAD1), command(frames::DDL | 2), command(frames::UNL)});
    EXPECT_EQ(system.askStatus() & statusPrinter, 0);
}

TEST_F(LoopDevice, RemoteListenShowsTheRemoteMessageAndGtlTheLocalOne) {
    // REN followed by listening makes the PC remote, which brings up the message; UNL afterwards
    // does not make it local again.
    answers(system, {command(frames::REN), command(LAD1), command(frames::UNL)});
    EXPECT_TRUE(system.shows("Remote mode: Ready to receive ORVIX files")) << system.screen();
    // The return to local comes from NRE here, which needs no listener.
    answers(system, {command(frames::NRE)});
    EXPECT_TRUE(system.shows("Local mode")) << system.screen();
}

TEST_F(LoopDevice, DeviceClearClearsTheScreenAndAbandonsTheService) {
    system.script().showText("before the clear");
    // The text has to be on the screen before the clear is sent, or its absence at the end would
    // prove nothing.
    ASSERT_TRUE(system.runUntil([&] { return system.shows("before the clear"); }, "the text"));
    // DDL 3 leaves the PC waiting for a command line that is never sent, so there is a service to
    // abandon.
    answers(system, {command(LAD1), command(frames::DDL | 3), command(frames::UNL)});
    // Confirms that the service is waiting; otherwise the idle mode found after the clear could
    // have been there all along.
    ASSERT_EQ(system.askStatus() & statusLinkMode, core::linkHostCommand);
    // DCL goes to every device, so it works although UNL has ended the listening.
    answers(system, {command(frames::DCL)});
    EXPECT_EQ(system.askStatus() & statusLinkMode, core::linkIdleLocal);
    EXPECT_FALSE(system.shows("before the clear")) << system.screen();
}

TEST_F(LoopDevice, SelectedDeviceClearOnlyWhileListening) {
    // Puts the PC into loop selection and ends its listening, so that the first SDC finds it
    // unaddressed and the mode stays as it is.
    answers(system, {command(LAD1), command(frames::DDL | 4), command(frames::UNL)});
    answers(system, {command(frames::SDC)});
    EXPECT_EQ(system.askStatus() & statusLinkMode, core::linkSelectLoop);
    // The same command between LAD and UNL reaches a listener and ends the selection.
    answers(system, {command(LAD1), command(frames::SDC), command(frames::UNL)});
    EXPECT_EQ(system.askStatus() & statusLinkMode, core::linkIdleLocal);
}

TEST_F(LoopDevice, AauTakesTheAddressAwayAndTheHandheldSetsUpAgain) {
    // No AAD follows, so nothing gives the PC a new address and the status line shows none.
    answers(system, {command(frames::AAU)});
    EXPECT_NE(system.loopStatus().find("no loop address"), std::string::npos)
        << system.loopStatus();
    // The next key makes the handheld look for the PC and find it again.
    system.type("x");
    // The key can be read only when the PC has an address again, so its arrival shows that the
    // handheld has repeated the set-up.
    ASSERT_TRUE(system.runUntil([&] { return system.script().keysRead().size() == 1; },
                                "the key is read after a new set-up"));
    // As the only device on the loop, the PC gets address 1 again.
    EXPECT_NE(system.loopStatus().find("loop address 1"), std::string::npos) << system.loopStatus();
}

}  // namespace
