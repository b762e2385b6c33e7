// Pieces shared by the register-level tests of the loop and the services:
// the card's port map and a machine without a card behind the platform.
// Case names come along from case_names.h.
#pragma once

#include <memory>
#include <string>

#include "loop/loop_port.h"
#include "machine/machine.h"
#include "tests/support/case_names.h"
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

}  // namespace testsupport
