// The PC as a loop device, through the in-process loop: the handheld sends
// frames and the PC's answers and state are looked at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "platform/dos_files.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/system_fixture.h"

namespace {

using testsupport::PrintTo;

using wire::Frame;
namespace frames = wire::frames;

Frame command(int byte) {
    return wire::commandFrame(static_cast<std::uint8_t>(byte));
}
Frame ready(int byte) {
    return wire::readyFrame(static_cast<std::uint8_t>(byte));
}

// Sends frames from the handheld and gives what came back to it.
std::string answers(testsupport::System& system, const std::vector<Frame>& script) {
    testsupport::HandheldScript& handheld = system.script();
    handheld.clearLogs();
    handheld.sendFrames(script.data(), static_cast<int>(script.size()));
    if (!system.runUntilHandheldIdle()) {
        return "(no answer)";
    }
    return testsupport::describe(handheld.scriptAnswers().data(), handheld.scriptAnswers().size());
}

class LoopDevice : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(system.runUntilSetUp()); }
    testsupport::System system;
};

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
    EXPECT_EQ(loop::device.ownAddress, c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Addressing,
    testing::Values(
        AddressCase{
            "Five", {command(frames::AAU), ready(frames::AAD | 5)}, "CMD AAU, RDY AAD 6", 5},
        AddressCase{"Zero", {command(frames::AAU), ready(frames::AAD)}, "CMD AAU, RDY AAD 1", 0},
        AddressCase{
            "Thirty", {command(frames::AAU), ready(frames::AAD | 30)}, "CMD AAU, RDY AAD 31", 30},
        AddressCase{"ThirtyOneGivesNone",
                    {command(frames::AAU), ready(frames::AAD | 31)},
                    "CMD AAU, RDY AAD 31",
                    -1},
        AddressCase{"KeptWhileAddressed", {ready(frames::AAD | 7)}, "RDY AAD 7", 1},
        AddressCase{"OtherReadyFramesPassed",
                    {ready(frames::ETO), ready(frames::NRD)},
                    "RDY ETO, RDY NRD",
                    1}),
    testsupport::ByName());

TEST_F(LoopDevice, AnswersIdentificationAndStatusAsTalker) {
    EXPECT_EQ(answers(system, {command(frames::TAD | 1), ready(frames::SDI), ready(frames::SAI),
                               ready(frames::SST), command(frames::UNT)}),
              "CMD TAD 1, 'PCIBM\\r\\n', RDY ETO, 'N', RDY ETO, '\\x00', RDY ETO, CMD UNT");
    // Not addressed to talk, the PC passes the requests on and starts nothing.
    EXPECT_EQ(answers(system, {ready(frames::SDI), ready(frames::SDA)}), "RDY SDI, RDY SDA");
    EXPECT_EQ(loop::device.talkerState, loop::notTalker);
}

TEST_F(LoopDevice, TheStatusByteShowsRequestModeAndPrinter) {
    // A key typed on the PC waits in its send queue.
    system.type("x");
    ASSERT_TRUE(system.runUntil([] { return !loop::sendQueue.isEmpty(); }, "the key is queued"));
    EXPECT_EQ(answers(system, {command(frames::TAD | 1), ready(frames::SST), command(frames::UNT)}),
              "CMD TAD 1, '@', RDY ETO, CMD UNT");
    ASSERT_TRUE(system.runUntil([&] { return system.script().keysRead().size() == 1; },
                                "the handheld reads the key"));
    EXPECT_EQ(system.script().keysRead()[0], 'x');

    // Remote waiting, printer on.
    EXPECT_EQ(answers(system, {command(frames::REN), command(frames::LAD | 1),
                               command(frames::DDL | 1), command(frames::UNL),
                               command(frames::TAD | 1), ready(frames::SST), command(frames::UNT)}),
              "CMD REN, CMD LAD 1, CMD DDL 1, CMD UNL, CMD TAD 1, '\\x09', RDY ETO, CMD UNT");
    EXPECT_NE(core::state.printer, platform::noFile);
}

struct StateCase {
    const char* name;
    std::vector<Frame> script;
    int linkMode;
    int remote;
    int renSeen;
    int listener;
    int talker;
    int logState = core::logOff;
};

class StateChanges : public LoopDevice, public testing::WithParamInterface<StateCase> {};

TEST_P(StateChanges, FollowTheFrames) {
    const StateCase& c = GetParam();
    answers(system, c.script);
    EXPECT_EQ(core::state.linkMode, c.linkMode);
    EXPECT_EQ(loop::device.remote, c.remote);
    EXPECT_EQ(loop::device.renSeen, c.renSeen);
    EXPECT_EQ(loop::device.listener, c.listener);
    EXPECT_EQ(loop::device.talkerState, c.talker);
    EXPECT_EQ(core::state.logState, c.logState);
}

constexpr int LAD1 = frames::LAD | 1;
constexpr int TAD1 = frames::TAD | 1;

INSTANTIATE_TEST_SUITE_P(
    Frames, StateChanges,
    testing::Values(
        StateCase{"RenWaitsRemote", {command(frames::REN)}, 5, 0, 1, 0, 0},
        StateCase{"RenThenListenIsRemote", {command(frames::REN), command(LAD1)}, 1, 1, 1, 1, 0},
        StateCase{"GtlAsListenerGoesLocal",
                  {command(frames::REN), command(LAD1), command(frames::GTL), command(frames::UNL)},
                  5,
                  0,
                  1,
                  0,
                  0},
        StateCase{"GtlNotListenerKeepsRemote",
                  {command(frames::REN), command(LAD1), command(frames::UNL), command(frames::GTL)},
                  5,
                  1,
                  1,
                  0,
                  0},
        StateCase{"NreEndsRemote",
                  {command(frames::REN), command(LAD1), command(frames::UNL), command(frames::NRE)},
                  0,
                  0,
                  0,
                  0,
                  0},
        StateCase{"ListenThenUnlisten", {command(LAD1), command(frames::UNL)}, 0, 0, 0, 0, 0},
        StateCase{"ListenOtherAddressKeepsListener",
                  {command(LAD1), command(frames::LAD | 2)},
                  0,
                  0,
                  0,
                  1,
                  0},
        StateCase{"TalkThenUntalk", {command(TAD1), command(frames::UNT)}, 0, 0, 0, 0, 0},
        StateCase{"TalkEndsListening", {command(LAD1), command(TAD1)}, 0, 0, 0, 0, 1},
        StateCase{"Ddl0NamedUpload", {command(LAD1), command(frames::DDL | 0)}, 2, 0, 0, 1, 0},
        StateCase{"Ddl3DosCommand", {command(LAD1), command(frames::DDL | 3)}, 6, 0, 0, 1, 0},
        StateCase{"Ddl4LoopSelection", {command(LAD1), command(frames::DDL | 4)}, 7, 0, 0, 1, 0},
        StateCase{"Ddl5DisplayLog",
                  {command(LAD1), command(frames::DDL | 5)},
                  0,
                  0,
                  0,
                  1,
                  0,
                  core::logNameAwaited},
        StateCase{"DdlNotListenerIgnored", {command(frames::DDL | 3)}, 0, 0, 0, 0, 0},
        StateCase{"Ddt0Download", {command(TAD1), command(frames::DDT | 0)}, 3, 0, 0, 0, 1},
        StateCase{"Ddt0NotTalkerIgnored", {command(frames::DDT | 0)}, 0, 0, 0, 0, 0},
        StateCase{"InterfaceClearEndsAddressing",
                  {command(frames::REN), command(LAD1), command(frames::IFC)},
                  1,
                  1,
                  1,
                  0,
                  0},
        StateCase{"DeviceClearInRemote",
                  {command(frames::REN), command(LAD1), command(frames::UNL), command(frames::DCL)},
                  5,
                  1,
                  1,
                  0,
                  0}),
    testsupport::ByName());

TEST_F(LoopDevice, PrinterOnAndOffByDeviceDependentCommands) {
    answers(system, {command(LAD1), command(frames::DDL | 1), command(frames::UNL)});
    EXPECT_NE(core::state.printer, platform::noFile);
    answers(system, {command(LAD1), command(frames::DDL | 2), command(frames::UNL)});
    EXPECT_EQ(core::state.printer, platform::noFile);
}

TEST_F(LoopDevice, RemoteListenShowsTheRemoteMessageAndGtlTheLocalOne) {
    answers(system, {command(frames::REN), command(LAD1), command(frames::UNL)});
    EXPECT_TRUE(system.shows("Remote mode: Ready to receive ORVIX files")) << system.screen();
    answers(system, {command(frames::NRE)});
    EXPECT_TRUE(system.shows("Local mode")) << system.screen();
}

TEST_F(LoopDevice, DeviceClearClearsTheScreenAndAbandonsTheService) {
    system.script().showText("before the clear");
    ASSERT_TRUE(system.runUntil([&] { return system.shows("before the clear"); }, "the text"));
    answers(system, {command(LAD1), command(frames::DDL | 3), command(frames::UNL)});
    ASSERT_EQ(core::state.linkMode, core::linkHostCommand);
    answers(system, {command(frames::DCL)});
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
    EXPECT_FALSE(system.shows("before the clear")) << system.screen();
}

TEST_F(LoopDevice, SelectedDeviceClearOnlyWhileListening) {
    answers(system, {command(LAD1), command(frames::DDL | 4), command(frames::UNL)});
    answers(system, {command(frames::SDC)});
    EXPECT_EQ(core::state.linkMode, core::linkSelectLoop);
    answers(system, {command(LAD1), command(frames::SDC), command(frames::UNL)});
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
}

TEST_F(LoopDevice, AauTakesTheAddressAwayAndTheHandheldSetsUpAgain) {
    answers(system, {command(frames::AAU)});
    EXPECT_EQ(loop::device.ownAddress, -1);
    // The next key makes the handheld look for the PC and find it again.
    system.type("x");
    ASSERT_TRUE(system.runUntil([&] { return system.script().keysRead().size() == 1; },
                                "the key is read after a new set-up"));
    EXPECT_EQ(loop::device.ownAddress, 1);
}

}  // namespace
