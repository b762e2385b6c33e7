// Byte-wide I/O ports and far memory reads, as the loop interface and machine
// detection use them.
#pragma once

#include <cstdint>

namespace platform {

using PortAddress = std::uint16_t;

// What answers the ports and far reads: the machine's bus, or a test's fake.
class PortSpace {
  public:
    virtual ~PortSpace() = default;
    virtual std::uint8_t in(PortAddress address) = 0;
    virtual void out(PortAddress address, std::uint8_t value) = 0;
    virtual std::uint8_t readMemory(std::uint32_t linearAddress) = 0;
};

void attachPortSpace(PortSpace& ports);

std::uint8_t inPort(PortAddress address);
void outPort(PortAddress address, std::uint8_t value);

// One byte of the machine's memory at a linear (segment * 16 + offset) address.
std::uint8_t readFarByte(std::uint32_t linearAddress);

}  // namespace platform
