// Pieces shared by the register-level tests of the loop and the services:
// the card's port map and a machine behind the platform whose console
// output is recorded.
// Case names come along from case_names.h.
#pragma once

#include <memory>
#include <string>

#include "host/machine.h"
#include "loop/loop_port.h"
#include "tests/support/case_names.h"
#include "tests/support/recording_frontend.h"

namespace testsupport {

// Registers at base + n, as on a card.
loop::PortMap cardPortMap(platform::PortAddress base);

// A machine built with `options` whose DOS console output is recorded,
// attached to the platform.
struct RecordedMachine {
    std::unique_ptr<host::Machine> host;
    std::unique_ptr<platform::HostAttachment> attachment;
    RecordingFrontend* output = nullptr;
};
RecordedMachine attachRecordedMachine(const host::HostOptions& options);

// The same without a card. Attach fake ports after it.
RecordedMachine attachCardlessMachine(const std::string& printer = "");

}  // namespace testsupport
