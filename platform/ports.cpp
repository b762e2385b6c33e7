#include "platform/ports.h"

namespace platform {

namespace {
PortSpace* attachedPorts = nullptr;
}

void attachPortSpace(PortSpace& ports) {
    attachedPorts = &ports;
}

std::uint8_t inPort(PortAddress address) {
    return attachedPorts->in(address);
}

void outPort(PortAddress address, std::uint8_t value) {
    attachedPorts->out(address, value);
}

std::uint8_t readFarByte(std::uint32_t linearAddress) {
    return attachedPorts->readMemory(linearAddress);
}

}  // namespace platform
