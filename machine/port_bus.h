// The machine's I/O space and the few memory bytes the program reads: the
// chip at the card's base, the identification port and the video BIOS entry.
#pragma once

#include <cstdint>

#include "machine/chip.h"
#include "machine/port_space.h"

namespace machine {

struct BusLayout {
    std::uint16_t cardBase = 0x1700;
    // Registers at base + 2n (the built-in interface of the small machine)
    // instead of base + n.
    bool oddLayout = false;
    // What port 0x8006 reads.
    std::uint8_t identificationPort = 0xFF;
    // Whether the video BIOS interrupt entry (bytes 0x40-0x43) is set.
    bool videoBios = true;
};

class PortBus final : public PortSpace {
  public:
    // `chip` is null when there is no card: every port then reads 0xFF.
    PortBus(Chip* chip, const BusLayout& layout);

    std::uint8_t in(PortAddress address) override;
    void out(PortAddress address, std::uint8_t value) override;
    std::uint8_t readMemory(std::uint32_t linearAddress) override;

  private:
    Chip* chip;
    BusLayout layout;
};

}  // namespace machine
