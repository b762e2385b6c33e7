// Byte-wide I/O ports and far memory reads, as the loop interface and machine
// detection use them.
#pragma once

#include <cstdint>

#include "machine/port_space.h"
#include "platform/attachment.h"

namespace platform {

using PortAddress = machine::PortAddress;
using PortSpace = machine::PortSpace;

// Attaches a port space for this object's lifetime.
using PortAttachment = Attachment<PortSpace>;

std::uint8_t inPort(PortAddress address);
void outPort(PortAddress address, std::uint8_t value);

// One byte of the machine's memory at a linear (segment * 16 + offset) address.
std::uint8_t readFarByte(std::uint32_t linearAddress);

}  // namespace platform
