#include <gtest/gtest.h>

#include "loop/loop_device.h"
#include "tests/support/system_fixture.h"

namespace {

TEST(LoopSetUp, ThePcTakesTheFirstAddressAndAnswersWithItsId) {
    testsupport::System system;
    ASSERT_TRUE(system.runUntilSetUp());
    EXPECT_EQ(loop::device.ownAddress, 1);
    EXPECT_EQ(system.handheld().deviceCount(), 1);
    EXPECT_EQ(system.handheld().pcAddress(), 1);
    EXPECT_STREQ(system.handheld().deviceId(1), "PCIBM");
}

}  // namespace
