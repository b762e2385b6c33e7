/*
 * Builds whole machines from host options and checks the assembled result through the program's
 * port, memory and screen calls and through the machine's own accessors. Most tests go through
 * attach(), which makes a machine with a recording front end and attaches it. The platform
 * functions take no machine argument, so they reach whichever machine is attached at that moment.
 * Two parameterized suites cover the card's place on the bus and the rules for commands on an open
 * TCP port. The remaining tests cover loop kinds, tracing, front end choice and screen selection.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "frontend/headless_frontend.h"
#include "host/machine.h"
#include "loop/loop_device.h"
#include "platform/host.h"
#include "platform/ports.h"
#include "platform/screen_select.h"
#include "tests/support/case_names.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/temp_directory.h"
#include "wire/frame_trace.h"
#include "wire/sim_link.h"
#include "wire/tcp_link.h"

namespace {

using testsupport::PrintTo;

using host::LoopKind;
using host::MachineKind;

// Only the pcMini rows expect a value of their own here; the other machines expect 0xFF, which is
// also what an empty port reads.
constexpr platform::PortAddress identificationPort = 0x8006;
// The PC's video service is interrupt 0x10 and a vector takes four bytes, so its vector starts at
// 0x10 * 4 = 0x40. The layout test reads just the first byte and takes 0xFF to mean that no video
// BIOS is there.
constexpr std::uint32_t videoVector = 0x40;

// A machine built from `options`, attached for as long as it lives.
struct Attached {
    explicit Attached(const host::HostOptions& options)
        : machine(options, std::make_unique<testsupport::RecordingFrontend>()),
          attachment(machine) {}
    // The order of these two members matters: the attachment is built from a finished machine, and
    // since members are destroyed in reverse, it is gone before the machine is.
    host::Machine machine;
    platform::HostAttachment attachment;
};

// The heap keeps the machine at one address while the pointer is handed on, so the attachment made
// from it stays valid. Errors thrown while the machine is built pass through to the caller.
std::unique_ptr<Attached> attach(const host::HostOptions& options) {
    return std::make_unique<Attached>(options);
}

// The chip's R6 keeps what was written to it; an empty port reads 0xFF.
bool scratchRegisterAt(platform::PortAddress address) {
    // The two patterns are complements (01011010 and 10100101), so each bit has to hold both a 0
    // and a 1. A port stuck at one value, such as 0xFF, fails. The check is not neutral: it leaves
    // 0xA5 as the last value written.
    platform::outPort(address, 0x5A);
    const bool first = platform::inPort(address) == 0x5A;
    platform::outPort(address, 0xA5);
    return first && platform::inPort(address) == 0xA5;
}

// One machine and card setting with what a program should then find. The registers lie one port
// apart except on pcMini, where they lie two apart: a base of 0x300 puts R6 at 0x306, while
// pcMini's base of 0x40 puts it at 0x40 + 6 * 2 = 0x4C.
struct LayoutCase {
    const char* name;
    MachineKind machine;
    // -1 leaves the card at the machine's own default place, which differs between the kinds.
    int cardBase;
    platform::PortAddress scratchRegister;  // R6
    std::uint8_t identification;
    bool videoBios;
};

class BusLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(BusLayoutTest, ShowsTheMachineAndPutsTheCardInPlace) {
    host::HostOptions options;
    options.machine = GetParam().machine;
    options.cardBase = GetParam().cardBase;
    const auto host = attach(options);
    EXPECT_EQ(platform::inPort(identificationPort), GetParam().identification);
    EXPECT_EQ(platform::readFarByte(videoVector) != 0xFF, GetParam().videoBios);
    // R6 answering at the expected address shows both the base and the register spacing, since a
    // wrong spacing would move R6 even with the right base.
    EXPECT_TRUE(scratchRegisterAt(GetParam().scratchRegister));
    // Nothing answers one port past the card's registers.
    EXPECT_FALSE(scratchRegisterAt(static_cast<platform::PortAddress>(
        GetParam().scratchRegister + (GetParam().machine == MachineKind::pcMini ? 4 : 2))));
}

// The two moved rows repeat the identification and video BIOS values of their unmoved kinds:
// moving the card must not change what kind of machine a program sees.
INSTANTIATE_TEST_SUITE_P(Machines, BusLayoutTest,
                         testing::Values(LayoutCase{.name = "PcIbm",
                                                    .machine = MachineKind::pcIbm,
                                                    .cardBase = -1,
                                                    .scratchRegister = 0x1706,
                                                    .identification = 0xFF,
                                                    .videoBios = true},
                                         LayoutCase{.name = "PcTerm",
                                                    .machine = MachineKind::pcTerm,
                                                    .cardBase = -1,
                                                    .scratchRegister = 0x9E,
                                                    .identification = 0xFF,
                                                    .videoBios = false},
                                         LayoutCase{.name = "PcMini",
                                                    .machine = MachineKind::pcMini,
                                                    .cardBase = -1,
                                                    .scratchRegister = 0x2D,
                                                    .identification = 0x34,
                                                    .videoBios = false},
                                         LayoutCase{.name = "PcIbmMoved",
                                                    .machine = MachineKind::pcIbm,
                                                    .cardBase = 0x300,
                                                    .scratchRegister = 0x306,
                                                    .identification = 0xFF,
                                                    .videoBios = true},
                                         LayoutCase{.name = "PcMiniMovedKeepsItsLayout",
                                                    .machine = MachineKind::pcMini,
                                                    .cardBase = 0x40,
                                                    .scratchRegister = 0x4C,
                                                    .identification = 0x34,
                                                    .videoBios = false}),
                         testsupport::ByName());

// Default options are enough for the simulated loop, and with no trace path set, link() is the
// SimLink itself and not a wrapper around it.
TEST(MachineAssemblyTest, TheSimulatedLoopHasAHandheldAndAChip) {
    const auto host = attach(host::HostOptions{});
    EXPECT_NE(host->machine.simulatedHandheld(), nullptr);
    EXPECT_NE(host->machine.chip(), nullptr);
    EXPECT_NE(dynamic_cast<wire::SimLink*>(host->machine.link()), nullptr);
}

TEST(MachineAssemblyTest, WithoutACardEveryChipPortReadsEmpty) {
    host::HostOptions options;
    options.loop = LoopKind::none;
    const auto host = attach(options);
    EXPECT_EQ(host->machine.chip(), nullptr);
    EXPECT_EQ(host->machine.link(), nullptr);
    EXPECT_EQ(host->machine.simulatedHandheld(), nullptr);
    // These include the first and last of the eight ports where the pcIbm card sits by default,
    // and R6 at 0x1706. The write test after the loop shows that a written value is not kept there
    // either.
    for (const int port : {0x1700, 0x1701, 0x1706, 0x1707}) {
        EXPECT_EQ(platform::inPort(static_cast<platform::PortAddress>(port)), 0xFF) << port;
    }
    EXPECT_FALSE(scratchRegisterAt(0x1706));
}

TEST(MachineAssemblyTest, TheTcpLoopHasNoHandheld) {
    host::HostOptions options;
    options.loop = LoopKind::tcp;
    // A port of our own on loopback; nothing connects to it.
    options.inPort = 0;
    std::strcpy(options.inAddress, "127.0.0.1");
    const auto host = attach(options);
    EXPECT_EQ(host->machine.simulatedHandheld(), nullptr);
    EXPECT_NE(dynamic_cast<wire::TcpLink*>(host->machine.link()), nullptr);
    EXPECT_NE(host->machine.chip(), nullptr);
}

// One combination of listening address and command options. The expected refusal follows from
// noCommands, or from an address beyond loopback without allowCommands; with both options given,
// as in NoCommandsWinsOverAllowCommands, the refusal wins.
struct OpenPortCase {
    const char* name;
    const char* address;
    bool noCommands;
    bool allowCommands;
    const char* allowFrom;
    bool refused;       // the loop's commands
    const char* start;  // of the status line
};

class OpenLoopPort : public testing::TestWithParam<OpenPortCase> {};

// Beyond loopback the loop's commands wait for --allow-commands, and
// --no-commands refuses them everywhere; the status line warns first when
// the port is open to other hosts, saying whether their commands run.
TEST_P(OpenLoopPort, RunsTheLoopsCommandsOnlyWhenAskedAndSaysSo) {
    const OpenPortCase& c = GetParam();
    host::HostOptions options;
    options.loop = LoopKind::tcp;
    // Port 0 lets the system pick a free port, so the cases cannot collide with a port already in
    // use on the host.
    options.inPort = 0;
    options.noCommands = c.noCommands;
    options.allowCommands = c.allowCommands;
    std::strcpy(options.inAddress, c.address);
    std::strcpy(options.allowFrom, c.allowFrom);
    const auto host = attach(options);
    ASSERT_NE(host->machine.tcpLoop(), nullptr);
    EXPECT_EQ(host->machine.refusesLoopCommands(), c.refused);
    char status[512];
    host->machine.describeLoop(status, sizeof status);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: it gives 0 on a match and npos otherwise. The rest of the status line is left open.
    EXPECT_EQ(std::string(status).rfind(c.start, 0), 0u) << status;
}

INSTANTIATE_TEST_SUITE_P(
    Options, OpenLoopPort,
    testing::Values(OpenPortCase{.name = "Loopback",
                                 .address = "127.0.0.1",
                                 .noCommands = false,
                                 .allowCommands = false,
                                 .allowFrom = "",
                                 .refused = false,
                                 .start = "in: listening"},
                    OpenPortCase{.name = "LoopbackWithoutCommands",
                                 .address = "127.0.0.1",
                                 .noCommands = true,
                                 .allowCommands = false,
                                 .allowFrom = "",
                                 .refused = true,
                                 .start = "in: listening"},
                    OpenPortCase{.name = "BeyondLoopback",
                                 .address = "0.0.0.0",
                                 .noCommands = false,
                                 .allowCommands = false,
                                 .allowFrom = "",
                                 .refused = true,
                                 .start = "OPEN PORT: files, no commands | in: listening"},
                    OpenPortCase{.name = "BeyondLoopbackWithCommands",
                                 .address = "0.0.0.0",
                                 .noCommands = false,
                                 .allowCommands = true,
                                 .allowFrom = "",
                                 .refused = false,
                                 .start = "OPEN PORT: files and commands | in: listening"},
                    OpenPortCase{.name = "NoCommandsWinsOverAllowCommands",
                                 .address = "0.0.0.0",
                                 .noCommands = true,
                                 .allowCommands = true,
                                 .allowFrom = "",
                                 .refused = true,
                                 .start = "OPEN PORT: files, no commands | in: listening"},
                    OpenPortCase{
                        .name = "BeyondLoopbackFromSomeAddresses",
                        .address = "0.0.0.0",
                        .noCommands = false,
                        .allowCommands = true,
                        .allowFrom = "192.0.2.0/24",
                        .refused = false,
                        .start = "OPEN PORT (--allow-from): files and commands | in: listening"}),
    testsupport::ByName());

// The list mixes an address that needs no lookup with a name under .invalid, a top-level domain
// reserved so that it never resolves. The message must name the one failing entry first and then
// repeat the whole option as given.
TEST(MachineAssemblyTest, AnAllowFromNameThatCannotBeLookedUpIsASettingError) {
    host::HostOptions options;
    options.loop = LoopKind::tcp;
    options.inPort = 0;
    std::strcpy(options.allowFrom, "127.0.0.1,no-such-host.invalid");
    try {
        attach(options);
        // Reached only if attach() returned normally; without this line a missing error would let
        // the test pass.
        ADD_FAILURE() << "no error";
    } catch (const host::SettingError& error) {
        EXPECT_STREQ(error.what(),
                     "unknown host (no-such-host.invalid): "
                     "--allow-from=127.0.0.1,no-such-host.invalid");
    }
}

// Only the TCP loop looks names up.
TEST(MachineAssemblyTest, OtherLoopsLeaveAllowFromAlone) {
    // The loop stays the default simulated one, so the same kind of name that stops a TCP machine
    // from being built must do no harm here.
    host::HostOptions options;
    std::strcpy(options.allowFrom, "no-such-host.invalid");
    const auto host = attach(options);
    EXPECT_NE(host->machine.simulatedHandheld(), nullptr);
    EXPECT_FALSE(host->machine.refusesLoopCommands());
}

// The status line shows the PC's own remote or local state on every loop
// with a card, however the loop reaches it.
TEST(MachineAssemblyTest, TheStatusLineShowsRemoteOrLocalForEveryLoop) {
    // The last case sets remote to 1 and still expects "no card": without a card the state must
    // not be shown at all.
    const struct {
        LoopKind loop;
        int remote;
        const char* end;
    } cases[] = {
        {.loop = LoopKind::simulated, .remote = 0, .end = " | local"},
        {.loop = LoopKind::simulated, .remote = 1, .end = " | remote"},
        {.loop = LoopKind::tcp, .remote = 0, .end = " | local"},
        {.loop = LoopKind::tcp, .remote = 1, .end = " | remote"},
        {.loop = LoopKind::none, .remote = 1, .end = "no card"},
    };
    for (const auto& c : cases) {
        host::HostOptions options;
        options.loop = c.loop;
        options.inPort = 0;
        const auto host = attach(options);
        // This is global state outside the machine, set after the machine is built, so
        // describeLoop() has to read it when called and not keep a copy from construction.
        loop::device.remote = c.remote;
        char status[512];
        host->machine.describeLoop(status, sizeof status);
        const std::string text(status);
        EXPECT_TRUE(text.ends_with(c.end)) << text;
    }
    // The device is shared by all tests in this process, so the value is put back for those that
    // follow. The loop uses EXPECT and not ASSERT, which would return early on a failure and skip
    // this reset.
    loop::device.remote = 0;
}

TEST(MachineAssemblyTest, ATraceWrapsTheLink) {
    // Declared before the machine so that it is destroyed after it: the directory outlives the
    // link that traces into it.
    testsupport::TempDirectory directory;
    host::HostOptions options;
    std::strcpy(options.tracePath, (directory.path / "frames.txt").c_str());
    const auto host = attach(options);
    EXPECT_NE(dynamic_cast<wire::TracedLink*>(host->machine.link()), nullptr);
    // The handheld must still be found although link() now returns the tracing wrapper and not the
    // simulated link.
    EXPECT_NE(host->machine.simulatedHandheld(), nullptr);
}

TEST(MachineAssemblyTest, WithoutATerminalOrWhenAskedTheFrontEndIsHeadless) {
    host::HostOptions options;
    options.frontend = host::FrontendKind::headless;
    // The machine is built here without a front end argument, unlike in attach(), because the
    // choice it makes from the options is what is tested. The cast works on a pointer, so a wrong
    // kind gives null and a failed check, not an exception.
    host::Machine host(options);
    EXPECT_NE(dynamic_cast<frontend::HeadlessFrontend*>(&host.frontend()), nullptr);
}

TEST(MachineAssemblyTest, TheScreenSelectionSwitchesScreenAndKeyboard) {
    const auto host = attach(host::HostOptions{});
    // Screen and keyboard mode must change together in both directions, so the test switches to
    // the terminal and back, checking both after each call.
    platform::useTerminalScreen();
    EXPECT_TRUE(host->machine.terminalScreenActive());
    EXPECT_EQ(host->machine.keyboard().currentMode(), machine::Keyboard::Mode::terminal);
    platform::useBiosScreen();
    EXPECT_FALSE(host->machine.terminalScreenActive());
    EXPECT_EQ(host->machine.keyboard().currentMode(), machine::Keyboard::Mode::bios);
}

}  // namespace
