/*
 * Answers port reads from per-address scripts and logs reads and writes in the order they happen.
 * setValue, queueValues and echoWrites fill the script map that in and out consult. Memory bytes
 * sit in a map of their own, and reading them leaves no trace in the log.
 */
#include "tests/support/recording_ports.h"

#include <iomanip>

namespace testsupport {

std::ostream& operator<<(std::ostream& out, const PortAccess& access) {
    const auto flags = out.flags();
    // The cast makes the value print as a number, not as a character: writing 10 to 0x2E1 gives
    // "out 0x2E1 = 0x0A".
    out << (access.kind == PortAccess::read ? "in " : "out ") << std::hex << std::uppercase << "0x"
        << access.address << " = 0x" << std::setw(2) << std::setfill('0')
        << static_cast<int>(access.value);
    out.flags(flags);
    return out;
}

void RecordingPorts::attach() {
    attachment.emplace(*this);
}

void RecordingPorts::setValue(platform::PortAddress address, std::uint8_t value) {
    // Values already queued for the address stay and are read before this one.
    scripts[address].value = value;
}

void RecordingPorts::queueValues(platform::PortAddress address,
                                 std::initializer_list<std::uint8_t> values) {
    auto& queued = scripts[address].queued;
    queued.insert(queued.end(), values);
}

void RecordingPorts::echoWrites(platform::PortAddress address, std::uint8_t initial) {
    Script& script = scripts[address];
    script.echo = true;
    script.value = initial;
}

void RecordingPorts::setMemory(std::uint32_t linearAddress, std::uint8_t value) {
    memory[linearAddress] = value;
}

std::vector<PortAccess> RecordingPorts::writes() const {
    std::vector<PortAccess> result;
    for (const PortAccess& access : log) {
        if (access.kind == PortAccess::write) {
            result.push_back(access);
        }
    }
    return result;
}

std::uint8_t RecordingPorts::in(platform::PortAddress address) {
    std::uint8_t value = 0xFF;
    if (auto found = scripts.find(address); found != scripts.end()) {
        Script& script = found->second;
        // With 1 and 2 queued and a fixed value of 9, four reads give 1, 2, 9 and 9.
        if (!script.queued.empty()) {
            value = script.queued.front();
            script.queued.pop_front();
        } else {
            value = script.value;
        }
    }
    log.push_back(portRead(address, value));
    return value;
}

void RecordingPorts::out(platform::PortAddress address, std::uint8_t value) {
    // Only an echoing address remembers the write, but the log takes it either way.
    if (auto found = scripts.find(address); found != scripts.end() && found->second.echo) {
        found->second.value = value;
    }
    log.push_back(portWrite(address, value));
}

std::uint8_t RecordingPorts::readMemory(std::uint32_t linearAddress) {
    auto found = memory.find(linearAddress);
    // Memory that was never set reads as 0, unlike a port without a script.
    return found == memory.end() ? 0 : found->second;
}

}  // namespace testsupport
