/*
 * Checks which devices a machine is given for each machine and loop kind, and at which ports they
 * answer. The helper attach builds a machine and binds it to the platform layer; the tests then
 * probe it through the port and memory functions, as a program would, or ask the machine itself
 * for its parts. They keep the returned machine until their last access, since those functions
 * work on the attached one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "machine/frame_trace.h"
#include "machine/headless_frontend.h"
#include "machine/machine.h"
#include "machine/sim_link.h"
#include "machine/tcp_link.h"
#include "platform/host.h"
#include "platform/ports.h"
#include "platform/screen_select.h"
#include "tests/support/case_names.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/temp_directory.h"

namespace {

using testsupport::PrintTo;

using machine::LoopKind;
using machine::MachineKind;

constexpr platform::PortAddress identificationPort = 0x8006;
constexpr std::uint32_t videoVector = 0x40;

// The machine is attached by reference while on the heap, so returning the pointer does not move
// it. The recording front end keeps the tests off the real terminal.
std::unique_ptr<machine::Machine> attach(const machine::HostOptions& options) {
    auto built = std::make_unique<machine::Machine>(
        options, std::make_unique<testsupport::RecordingFrontend>());
    platform::attachMachine(*built);
    return built;
}

// The chip's R6 keeps what was written to it; an empty port reads 0xFF.
bool scratchRegisterAt(platform::PortAddress address) {
    // Two patterns with opposite bits are used, since a port that reads a fixed value can match at
    // most one of them. The probe overwrites what the port held.
    platform::outPort(address, 0x5A);
    const bool first = platform::inPort(address) == 0x5A;
    platform::outPort(address, 0xA5);
    return first && platform::inPort(address) == 0xA5;
}

struct LayoutCase {
    const char* name;
    MachineKind machine;
    // -1 leaves the card at the machine's usual place.
    int cardBase;
    // For a moved card this is the base plus an offset that depends on the machine: 0x300 + 6 =
    // 0x306 for pcIbm, 0x40 + 12 = 0x4C for pcMini.
    platform::PortAddress scratchRegister;  // R6
    std::uint8_t identification;
    bool videoBios;
};

class BusLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(BusLayoutTest, ShowsTheMachineAndPutsTheCardInPlace) {
    machine::HostOptions options;
    options.machine = GetParam().machine;
    options.cardBase = GetParam().cardBase;
    const auto host = attach(options);
    EXPECT_EQ(platform::inPort(identificationPort), GetParam().identification);
    // Reading 0xFF at the vector counts as having no video BIOS.
    EXPECT_EQ(platform::readFarByte(videoVector) != 0xFF, GetParam().videoBios);
    EXPECT_TRUE(scratchRegisterAt(GetParam().scratchRegister));
    // Nothing answers one port past the card's registers.
    EXPECT_FALSE(scratchRegisterAt(static_cast<platform::PortAddress>(
        GetParam().scratchRegister + (GetParam().machine == MachineKind::pcMini ? 4 : 2))));
}

// The moved cases change the base alone: identification and video BIOS stay as they are for the
// same machine unmoved.
INSTANTIATE_TEST_SUITE_P(
    Machines, BusLayoutTest,
    testing::Values(LayoutCase{"PcIbm", MachineKind::pcIbm, -1, 0x1706, 0xFF, true},
                    LayoutCase{"PcTerm", MachineKind::pcTerm, -1, 0x9E, 0xFF, false},
                    LayoutCase{"PcMini", MachineKind::pcMini, -1, 0x2D, 0x34, false},
                    LayoutCase{"PcIbmMoved", MachineKind::pcIbm, 0x300, 0x306, 0xFF, true},
                    LayoutCase{"PcMiniMovedKeepsItsLayout", MachineKind::pcMini, 0x40, 0x4C, 0x34,
                               false}),
    testsupport::ByName());

TEST(MachineAssemblyTest, TheSimulatedLoopHasAHandheldAndAChip) {
    const auto host = attach(machine::HostOptions{});
    EXPECT_NE(host->simulatedHandheld(), nullptr);
    EXPECT_NE(host->chip(), nullptr);
    EXPECT_NE(dynamic_cast<machine::SimLink*>(host->link()), nullptr);
}

TEST(MachineAssemblyTest, WithoutACardEveryChipPortReadsEmpty) {
    machine::HostOptions options;
    options.loop = LoopKind::none;
    const auto host = attach(options);
    EXPECT_EQ(host->chip(), nullptr);
    EXPECT_EQ(host->link(), nullptr);
    EXPECT_EQ(host->simulatedHandheld(), nullptr);
    // The range around 0x1706, where the pcIbm layout has R6, must read like an empty bus.
    for (const int port : {0x1700, 0x1701, 0x1706, 0x1707}) {
        EXPECT_EQ(platform::inPort(static_cast<platform::PortAddress>(port)), 0xFF) << port;
    }
    EXPECT_FALSE(scratchRegisterAt(0x1706));
}

TEST(MachineAssemblyTest, TheTcpLoopHasNoHandheld) {
    machine::HostOptions options;
    options.loop = LoopKind::tcp;
    // A port of our own on loopback; nothing connects to it.
    options.inPort = 0;
    std::strcpy(options.inAddress, "127.0.0.1");
    const auto host = attach(options);
    EXPECT_EQ(host->simulatedHandheld(), nullptr);
    EXPECT_NE(dynamic_cast<machine::TcpLink*>(host->link()), nullptr);
    EXPECT_NE(host->chip(), nullptr);
}

TEST(MachineAssemblyTest, ATraceWrapsTheLink) {
    // Declared before the machine and so destroyed after it: the trace file's directory outlives
    // the machine that writes there.
    testsupport::TempDirectory directory;
    machine::HostOptions options;
    std::strcpy(options.tracePath, (directory.path / "frames.txt").c_str());
    const auto host = attach(options);
    // The machine hands out the tracing link itself, not the link inside it. The handheld is still
    // there, so tracing does not replace the simulated loop.
    EXPECT_NE(dynamic_cast<machine::TracedLink*>(host->link()), nullptr);
    EXPECT_NE(host->simulatedHandheld(), nullptr);
}

TEST(MachineAssemblyTest, WithoutATerminalOrWhenAskedTheFrontEndIsHeadless) {
    machine::HostOptions options;
    options.frontend = machine::FrontendKind::headless;
    // Built without a front end argument, so the machine picks one from the options. It is not
    // attached, because no platform function is called.
    machine::Machine host(options);
    EXPECT_NE(dynamic_cast<machine::HeadlessFrontend*>(&host.frontend()), nullptr);
}

TEST(MachineAssemblyTest, TheScreenSelectionSwitchesScreenAndKeyboard) {
    const auto host = attach(machine::HostOptions{});
    // Terminal first and then back, so that each call is seen to change both the screen and the
    // keyboard mode.
    platform::useTerminalScreen();
    EXPECT_TRUE(host->terminalScreenActive());
    EXPECT_EQ(host->keyboard().currentMode(), machine::Keyboard::Mode::terminal);
    platform::useBiosScreen();
    EXPECT_FALSE(host->terminalScreenActive());
    EXPECT_EQ(host->keyboard().currentMode(), machine::Keyboard::Mode::bios);
}

}  // namespace
