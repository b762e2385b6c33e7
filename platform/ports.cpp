/*
 * Forwards byte port accesses and memory reads to the currently attached port space, which must
 * exist before any call.
 */
#include "platform/ports.h"

namespace platform {

std::uint8_t inPort(PortAddress address) {
    return PortAttachment::current()->in(address);
}

void outPort(PortAddress address, std::uint8_t value) {
    PortAttachment::current()->out(address, value);
}

std::uint8_t readFarByte(std::uint32_t linearAddress) {
    return PortAttachment::current()->readMemory(linearAddress);
}

}  // namespace platform
