/*
 * Reads and writes a PortBus by address and checks which accesses reach the Chip, which the bus
 * answers itself and which read 0xFF because nothing is there. The Chip is built on a FakeLink and
 * passed to the bus by pointer, and a BusLayout decides the addresses. The Chip's own state, such
 * as inReset(), shows whether a write arrived.
 */
#include <gtest/gtest.h>

#include "machine/port_bus.h"
#include "tests/support/fake_link.h"

namespace {

using machine::BusLayout;
using machine::Chip;
using machine::PortAddress;
using machine::PortBus;

struct LayoutCase {
    const char* name;
    std::uint16_t base;
    bool odd;
};

const LayoutCase layouts[] = {
    {"card at its usual base", 0x1700, false},
    {"card moved to 300", 0x300, false},
    {"built-in interface at odd addresses", 0x21, true},
};

// The odd layout skips every second address: register 6 is at 0x21 + 6 * 2 = 0x2D there, but at
// 0x1706 on the usual card.
PortAddress registerAt(const LayoutCase& layout, int reg) {
    return static_cast<PortAddress>(layout.base + reg * (layout.odd ? 2 : 1));
}

TEST(PortBus, ChipRegistersLieWhereTheLayoutPutsThem) {
    for (const LayoutCase& layout : layouts) {
        SCOPED_TRACE(layout.name);
        testsupport::FakeLink link;
        Chip chip(link);
        BusLayout busLayout;
        busLayout.cardBase = layout.base;
        busLayout.oddLayout = layout.odd;
        PortBus bus(&chip, busLayout);

        EXPECT_EQ(bus.in(registerAt(layout, 7)), 0xFF);
        EXPECT_EQ(bus.in(registerAt(layout, 1)), 0x01);
        bus.out(registerAt(layout, 6), 0xA5);
        EXPECT_EQ(bus.in(registerAt(layout, 6)), 0xA5);
        bus.out(registerAt(layout, 4), 9);
        EXPECT_EQ(chip.loopAddress(), 9);
        EXPECT_EQ(bus.in(registerAt(layout, 5)), 0xFF);
        // Past the eighth register, and below the base, nothing answers.
        bus.out(registerAt(layout, 8), 0x00);
        EXPECT_EQ(bus.in(registerAt(layout, 8)), 0xFF);
        EXPECT_EQ(bus.in(static_cast<PortAddress>(layout.base - 1)), 0xFF);
        // A write of 0 to register 0 ends the reset, so this proves that the write to register 8
        // didn't wrap round to register 0.
        EXPECT_TRUE(chip.inReset());
        bus.out(registerAt(layout, 0), 0x00);
        EXPECT_FALSE(chip.inReset());
    }
}

TEST(PortBus, OddLayoutLeavesTheEvenAddressesEmpty) {
    testsupport::FakeLink link;
    Chip chip(link);
    BusLayout layout;
    layout.cardBase = 0x21;
    layout.oddLayout = true;
    PortBus bus(&chip, layout);
    // 0x2D is register 6, so its neighbours would show 0x5A if the bus ignored the lowest address
    // bit.
    bus.out(0x2D, 0x5A);
    EXPECT_EQ(bus.in(0x2C), 0xFF);
    EXPECT_EQ(bus.in(0x2E), 0xFF);
    bus.out(0x22, 0x00);  // between R0 and R1: not R0
    EXPECT_TRUE(chip.inReset());
}

TEST(PortBus, IdentificationPortAndVideoVector) {
    testsupport::FakeLink link;
    Chip chip(link);
    BusLayout layout;
    layout.identificationPort = 0x34;
    layout.videoBios = true;
    PortBus withVideo(&chip, layout);
    EXPECT_EQ(withVideo.in(0x8006), 0x34);
    // The vector of interrupt 10h, at 0x10 * 4 = 0x40: offset F065 then segment F000, low bytes
    // first.
    const std::uint8_t vector[] = {0x65, 0xF0, 0x00, 0xF0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(withVideo.readMemory(0x40 + i), vector[i]) << i;
    }
    EXPECT_EQ(withVideo.readMemory(0x3F), 0xFF);
    EXPECT_EQ(withVideo.readMemory(0x44), 0xFF);

    layout.videoBios = false;
    PortBus withoutVideo(&chip, layout);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(withoutVideo.readMemory(0x40 + i), 0xFF) << i;
    }
}

TEST(PortBus, WithoutACardEveryCardPortReadsFFButTheMachineStillIdentifiesItself) {
    BusLayout layout;
    layout.identificationPort = 0x34;
    // The null chip stands for a machine without the card; writes must be dropped as well.
    PortBus bus(nullptr, layout);
    for (PortAddress address :
         {PortAddress{0x1700}, PortAddress{0x1701}, PortAddress{0x1707}, PortAddress{0x0000}}) {
        bus.out(address, 0x00);
        EXPECT_EQ(bus.in(address), 0xFF) << address;
    }
    EXPECT_EQ(bus.in(0x8006), 0x34);
}

}  // namespace
