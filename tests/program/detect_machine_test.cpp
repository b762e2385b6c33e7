// Machine detection from what the identification port and the video BIOS
// entry read, with the base-port and terminal options.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_driver.h"
#include "core/program_state.h"
#include "loop/loop_port.h"
#include "program/machine_profile.h"
#include "program/program_load.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_ports.h"

namespace {

using platform::PortAddress;
using program::MachineProfile;
using testsupport::PrintTo;

// Detection may read this port twice, so the cases queue up to two values for it. Where 0x34 comes
// first a single value is enough, because the first read already decides.
constexpr PortAddress identificationPort = 0x8006;
// Detection is expected to care just whether some byte differs from 0xFF, so these values stand
// for any entry that is present.
constexpr std::array<std::uint8_t, 4> videoEntry{0x65, 0xF0, 0x00, 0xF0};
constexpr std::array<std::uint8_t, 4> noVideoEntry{0xFF, 0xFF, 0xFF, 0xFF};

// What detection leaves behind.
struct Detected {
    MachineProfile profile;
    // Compared as text and not by address, so the literal here need not be the one the program
    // uses.
    const char* deviceId;
    // The base that detection settled on, which differs from the option when that was 0 or when
    // the machine has fixed ports.
    std::uint16_t basePort;
    // R0, R1, R2, R3, R4, R6, R7.
    std::array<PortAddress, 7> registers;
    int terminalFlag;
    bool biosConsole;
};

// The registers follow one another from the base, so ibm(0x1700) expects 0x1700 to 0x1704, then
// 0x1706 and 0x1707. R5 is left out of the list. The casts are needed because the sums are of type
// int, which a braced initializer does not narrow back.
Detected ibm(PortAddress base) {
    return {MachineProfile::pcIbm,
            "PCIBM",
            base,
            {base, static_cast<PortAddress>(base + 1), static_cast<PortAddress>(base + 2),
             static_cast<PortAddress>(base + 3), static_cast<PortAddress>(base + 4),
             static_cast<PortAddress>(base + 6), static_cast<PortAddress>(base + 7)},
            0,
            true};
}

// Has the register layout of ibm() and differs in the identity and the console. The flag is 1 even
// in cases where the option was 0, since detection is expected to set it when no video entry is
// found.
Detected terminal(PortAddress base) {
    Detected detected = ibm(base);
    detected.profile = MachineProfile::pcTerm;
    detected.deviceId = "PCTERM";
    detected.terminalFlag = 1;
    detected.biosConsole = false;
    return detected;
}

// The built-in interface at odd addresses, whatever the base option.
Detected mini(int terminalFlag) {
    Detected detected{MachineProfile::pcMini, "PCMINI", 0x21, {}, terminalFlag, false};
    // The addresses go up in steps of two from 0x21. The gap between 0x29 and 0x2D is R5, at 0x2B,
    // which is not compared.
    detected.registers = {0x21, 0x23, 0x25, 0x27, 0x29, 0x2D, 0x2F};
    return detected;
}

// One machine with its options and the state expected after detection. The options go in through
// the same settings fields that the result is later read from.
struct DetectCase {
    const char* name;
    std::vector<std::uint8_t> identification;  // successive reads of 0x8006
    std::array<std::uint8_t, 4> vector;        // bytes 0x40 to 0x43
    // 0 leaves the choice to detection, which then takes 0x1700 for the IBM profile and 0x98 for
    // the terminal one. Another value such as 0x300 replaces either of them, but not the ports of
    // the Mini.
    std::uint16_t basePortOption;
    int terminalOption;
    Detected detected;
};

class DetectMachine : public testing::TestWithParam<DetectCase> {
  protected:
    // The program's state is global and outlives a test, so it is loaded anew for each case. The
    // host machine is attached before that.
    void SetUp() override {
        hostMachine = testsupport::attachCardlessMachine();
        program::loadProgramState();
    }

    testsupport::RecordedMachine hostMachine;
    // Declared after hostMachine and so destroyed before it. It is filled first and put into use
    // by attach() in the test body.
    testsupport::RecordingPorts ports;
};

TEST_P(DetectMachine, PicksProfilePortsConsole) {
    const DetectCase& c = GetParam();
    for (std::uint8_t value : c.identification) {
        ports.queueValues(identificationPort, {value});
    }
    for (std::uint32_t i = 0; i < c.vector.size(); ++i) {
        // One byte for each address from 0x40 to 0x43, in the order of the array.
        ports.setMemory(0x40 + i, c.vector[i]);
    }
    ports.attach();
    // Both options are set after SetUp has loaded the program state and before detection, which
    // reads them and may overwrite them: a base of 0 goes in and 0x1700 comes out for an IBM.
    core::settings.basePort = c.basePortOption;
    core::settings.terminalFlag = c.terminalOption;

    program::detectMachine();

    const Detected& d = c.detected;
    const loop::PortMap& map = loop::port.portMap;
    EXPECT_EQ(program::profile, d.profile);
    EXPECT_STREQ(core::identity.deviceId, d.deviceId);
    EXPECT_EQ(core::settings.basePort, d.basePort);
    // R6 is asked for through registerAddress while the others are read as members, so the
    // comparison covers the computed address as well.
    EXPECT_EQ((std::array<PortAddress, 7>{map.r0, map.r1, map.r2, map.r3, map.r4,
                                          map.registerAddress(6), map.r7}),
              d.registers);
    EXPECT_EQ(core::settings.terminalFlag, d.terminalFlag);
    EXPECT_EQ(console::biosConsoleInstalled(), d.biosConsole);
    // The terminal machines get the program's soft keys; the BIOS screen none.
    EXPECT_EQ(hostMachine.output->text().find(" Upload ") != std::string::npos, !d.biosConsole);
}

// The cases pin down an order of decisions. The identification port comes first: 0x34 on the first
// read or 0x48 on the second means a Mini, whatever the video entry and the base option say.
// Otherwise the terminal option or an entry of four 0xFF bytes gives the terminal profile, and
// what remains is an IBM. With reads of 0x48 and then 0x00 neither value is in its own place, so
// the video entry decides and the result is ibm(0x1700).
INSTANTIATE_TEST_SUITE_P(
    Machines, DetectMachine,
    testing::Values(DetectCase{.name = "Ibm",
                               .identification = {0xFF, 0xFF},
                               .vector = videoEntry,
                               .basePortOption = 0,
                               .terminalOption = 0,
                               .detected = ibm(0x1700)},
                    DetectCase{.name = "IbmCardMoved",
                               .identification = {0xFF, 0xFF},
                               .vector = videoEntry,
                               .basePortOption = 0x300,
                               .terminalOption = 0,
                               .detected = ibm(0x300)},
                    DetectCase{.name = "TerminalOptionOnAnIbm",
                               .identification = {0xFF, 0xFF},
                               .vector = videoEntry,
                               .basePortOption = 0,
                               .terminalOption = 1,
                               .detected = terminal(0x98)},
                    DetectCase{.name = "NoVideoEntry",
                               .identification = {0xFF, 0xFF},
                               .vector = noVideoEntry,
                               .basePortOption = 0,
                               .terminalOption = 0,
                               .detected = terminal(0x98)},
                    DetectCase{.name = "NoVideoEntryCardMoved",
                               .identification = {0xFF, 0xFF},
                               .vector = noVideoEntry,
                               .basePortOption = 0x300,
                               .terminalOption = 0,
                               .detected = terminal(0x300)},
                    // Any byte of the entry other than 0xFF means a video BIOS.
                    DetectCase{.name = "LastVectorByteSet",
                               .identification = {0xFF, 0xFF},
                               .vector = {0xFF, 0xFF, 0xFF, 0x00},
                               .basePortOption = 0,
                               .terminalOption = 0,
                               .detected = ibm(0x1700)},
                    DetectCase{.name = "Mini",
                               .identification = {0x34},
                               .vector = noVideoEntry,
                               .basePortOption = 0,
                               .terminalOption = 0,
                               .detected = mini(0)},
                    DetectCase{.name = "MiniOnTheSecondRead",
                               .identification = {0x00, 0x48},
                               .vector = noVideoEntry,
                               .basePortOption = 0,
                               .terminalOption = 0,
                               .detected = mini(0)},
                    // Each identification value counts only on its own read.
                    DetectCase{.name = "FirstReadOf48IsNotAMini",
                               .identification = {0x48, 0x00},
                               .vector = videoEntry,
                               .basePortOption = 0,
                               .terminalOption = 0,
                               .detected = ibm(0x1700)},
                    DetectCase{.name = "SecondReadOf34IsNotAMini",
                               .identification = {0x00, 0x34},
                               .vector = videoEntry,
                               .basePortOption = 0,
                               .terminalOption = 0,
                               .detected = ibm(0x1700)},
                    DetectCase{.name = "MiniIgnoresTheBaseAndKeepsTheTerminalOption",
                               .identification = {0x34},
                               .vector = videoEntry,
                               .basePortOption = 0x300,
                               .terminalOption = 1,
                               .detected = mini(1)}),
    testsupport::ByName{});

}  // namespace
