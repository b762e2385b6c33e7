/*
 * Runs the same loop setup once for each machine kind and checks both sides of the result: the
 * PC's status line and what the handheld recorded. The kind is passed in the host options when the
 * system is built, and the handheld must then read back the matching device id.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/loop_fixture.h"
#include "tests/support/system_fixture.h"

namespace {

using testsupport::PrintTo;

struct MachineCase {
    const char* name;
    host::MachineKind kind;
    const char* deviceId;
};

class LoopSetUp : public testing::TestWithParam<MachineCase> {};

TEST_P(LoopSetUp, ThePcTakesTheFirstAddressAndAnswersWithItsId) {
    host::HostOptions options;
    options.machine = GetParam().kind;
    testsupport::System system({}, options);
    ASSERT_TRUE(system.runUntilSetUp());
    const std::string status = system.loopStatus();
    EXPECT_NE(status.find(" | loop address 1 | "), std::string::npos) << status;
    // The PC is the only device, so it must hold address 1 whichever machine it plays.
    EXPECT_EQ(system.handheld().deviceCount(), 1);
    EXPECT_EQ(system.handheld().pcAddress(), 1);
    EXPECT_STREQ(system.handheld().deviceId(1), GetParam().deviceId);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, LoopSetUp,
    testing::Values(
        MachineCase{.name = "Ibm", .kind = host::MachineKind::pcIbm, .deviceId = "PCIBM"},
        MachineCase{.name = "Term", .kind = host::MachineKind::pcTerm, .deviceId = "PCTERM"},
        MachineCase{.name = "Mini", .kind = host::MachineKind::pcMini, .deviceId = "PCMINI"}),
    testsupport::ByName());

}  // namespace
