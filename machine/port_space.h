// What answers the program's I/O ports and far memory reads: the machine's
// bus, or a test's fake.
#pragma once

#include <cstdint>

namespace machine {

using PortAddress = std::uint16_t;

class PortSpace {
  public:
    virtual ~PortSpace() = default;
    virtual std::uint8_t in(PortAddress address) = 0;
    virtual void out(PortAddress address, std::uint8_t value) = 0;
    virtual std::uint8_t readMemory(std::uint32_t linearAddress) = 0;
};

}  // namespace machine
