#include <gtest/gtest.h>

#include "loop/loop_device.h"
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
    EXPECT_EQ(loop::device.ownAddress, 1);
    EXPECT_EQ(system.handheld().deviceCount(), 1);
    EXPECT_EQ(system.handheld().pcAddress(), 1);
    EXPECT_STREQ(system.handheld().deviceId(1), GetParam().deviceId);
}

INSTANTIATE_TEST_SUITE_P(Machines, LoopSetUp,
                         testing::Values(MachineCase{"Ibm", host::MachineKind::pcIbm, "PCIBM"},
                                         MachineCase{"Term", host::MachineKind::pcTerm, "PCTERM"},
                                         MachineCase{"Mini", host::MachineKind::pcMini, "PCMINI"}),
                         testsupport::ByName());

}  // namespace
