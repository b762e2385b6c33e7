// Byte-wide I/O ports and far memory reads, as the loop interface and machine
// detection use them.
#pragma once

#include <cstdint>

namespace platform {

using PortAddress = std::uint16_t;

std::uint8_t inPort(PortAddress address);
void outPort(PortAddress address, std::uint8_t value);

// One byte of the machine's memory at a linear (segment * 16 + offset) address.
std::uint8_t readFarByte(std::uint32_t linearAddress);

}  // namespace platform
