// Pieces shared by the register-level tests of the loop and the services:
// the card's port map, a machine without a card behind the platform, and
// names for parameterised cases.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "loop/loop_port.h"
#include "machine/machine.h"
#include "tests/support/recording_frontend.h"

namespace testsupport {

// Registers at base + n, as on a card.
loop::PortMap cardPortMap(platform::PortAddress base);

// A machine without a card whose DOS console output is recorded, attached
// to the platform. Attach fake ports after it.
struct CardlessMachine {
    std::unique_ptr<machine::Machine> host;
    RecordingFrontend* output = nullptr;
};
CardlessMachine attachCardlessMachine(const std::string& printer = "");

// Names parameterised cases after their `name` field.
struct ByName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

// Cases with a `name` print as it. A test file brings it into the
// namespace of its cases with `using testsupport::PrintTo;`.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace testsupport
