// The machine's I/O space. Ports:
//   cardBase + n (or cardBase + 2n in the odd layout), n 0-7: chip register n
//   0x8006: the machine's identification byte
// Memory: bytes 0x40-0x43, the video BIOS interrupt vector, read a ROM
// address when the machine has a video BIOS, else 0xFF like the rest.
// Everything else reads 0xFF and ignores writes, as an empty bus does.
//
// Not modelled: any other device, port width other than a byte, memory
// writes.
#include "machine/port_bus.h"

namespace machine {

namespace {

constexpr PortAddress identificationAddress = 0x8006;
constexpr std::uint8_t emptyBus = 0xFF;
constexpr int chipRegisters = 8;

constexpr std::uint32_t videoVectorAddress = 0x40;
// Offset F065, segment F000: the usual ROM entry of the video services.
constexpr std::uint8_t videoVector[] = {0x65, 0xF0, 0x00, 0xF0};
constexpr std::uint32_t videoVectorSize = sizeof videoVector;

// The chip register at `address`, or -1.
int chipRegister(const BusLayout& layout, PortAddress address) {
    if (address < layout.cardBase) {
        return -1;
    }
    const int offset = address - layout.cardBase;
    const int stride = layout.oddLayout ? 2 : 1;
    if (offset % stride != 0 || offset / stride >= chipRegisters) {
        return -1;
    }
    return offset / stride;
}

}  // namespace

PortBus::PortBus(Chip* loopChip, const BusLayout& busLayout) : chip(loopChip), layout(busLayout) {}

std::uint8_t PortBus::in(PortAddress address) {
    // The identification port is the machine's own, there with or without a
    // card.
    if (address == identificationAddress) {
        return layout.identificationPort;
    }
    const int reg = chip == nullptr ? -1 : chipRegister(layout, address);
    return reg >= 0 ? chip->read(reg) : emptyBus;
}

void PortBus::out(PortAddress address, std::uint8_t value) {
    if (chip == nullptr) {
        return;
    }
    const int reg = chipRegister(layout, address);
    if (reg >= 0) {
        chip->write(reg, value);
    }
}

std::uint8_t PortBus::readMemory(std::uint32_t linearAddress) {
    if (layout.videoBios && linearAddress >= videoVectorAddress &&
        linearAddress < videoVectorAddress + videoVectorSize) {
        return videoVector[linearAddress - videoVectorAddress];
    }
    return emptyBus;
}

}  // namespace machine
