// A port space for register-level tests: it records every port access in
// order and answers reads from a per-address script.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/ports.h"

namespace testsupport {

struct PortAccess {
    enum Kind { read, write };
    Kind kind;
    platform::PortAddress address;
    std::uint8_t value;

    bool operator==(const PortAccess&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PortAccess& access);

constexpr PortAccess portRead(platform::PortAddress address, std::uint8_t value) {
    return {PortAccess::read, address, value};
}
constexpr PortAccess portWrite(platform::PortAddress address, std::uint8_t value) {
    return {PortAccess::write, address, value};
}

// A read of an address takes the next queued value; once the queue is empty
// it gives the fixed value, or the last value written when the address echoes
// its writes. An address without a script reads 0xFF, as an empty bus does.
class RecordingPorts : public platform::PortSpace {
  public:
    // Attaches this port space to the platform.
    void attach();

    void setValue(platform::PortAddress address, std::uint8_t value);
    void queueValues(platform::PortAddress address, std::initializer_list<std::uint8_t> values);
    // Reads give the last value written, `initial` before the first write.
    void echoWrites(platform::PortAddress address, std::uint8_t initial);
    void setMemory(std::uint32_t linearAddress, std::uint8_t value);

    const std::vector<PortAccess>& accesses() const { return log; }
    std::vector<PortAccess> writes() const;
    // Forgets the recorded accesses; the scripts stay.
    void clearLog() { log.clear(); }

    std::uint8_t in(platform::PortAddress address) override;
    void out(platform::PortAddress address, std::uint8_t value) override;
    std::uint8_t readMemory(std::uint32_t linearAddress) override;

  private:
    std::optional<platform::PortAttachment> attachment;
    struct Script {
        std::deque<std::uint8_t> queued;
        std::uint8_t value = 0xFF;
        bool echo = false;
    };
    std::map<platform::PortAddress, Script> scripts;
    std::map<std::uint32_t, std::uint8_t> memory;
    std::vector<PortAccess> log;
};

}  // namespace testsupport
