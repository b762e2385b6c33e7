/*
 * Builds what register-level tests share: a port map laid out from a base address, and a machine
 * attached to the platform with its console output recorded. attachCardlessMachine only prepares
 * options and then goes through attachRecordedMachine.
 */
#include "tests/support/loop_fixture.h"

#include <cstdio>

#include "platform/host.h"

namespace testsupport {

loop::PortMap cardPortMap(platform::PortAddress base) {
    loop::PortMap map;
    map.r0 = base;
    map.r1 = static_cast<platform::PortAddress>(base + 1);
    map.r2 = static_cast<platform::PortAddress>(base + 2);
    map.r3 = static_cast<platform::PortAddress>(base + 3);
    map.r4 = static_cast<platform::PortAddress>(base + 4);
    map.r7 = static_cast<platform::PortAddress>(base + 7);
    return map;
}

RecordedMachine attachRecordedMachine(const host::HostOptions& options) {
    auto frontend = std::make_unique<RecordingFrontend>();
    RecordedMachine result;
    // The pointer is taken before the move below empties frontend, and it is usable only while the
    // front end lives.
    result.output = frontend.get();
    result.host = std::make_unique<host::Machine>(options, std::move(frontend));
    result.attachment = std::make_unique<platform::HostAttachment>(*result.host);
    return result;
}

RecordedMachine attachCardlessMachine(const std::string& printer) {
    host::HostOptions options;
    options.loop = host::LoopKind::none;
    std::snprintf(options.printer, sizeof options.printer, "%s", printer.c_str());
    return attachRecordedMachine(options);
}

}  // namespace testsupport
