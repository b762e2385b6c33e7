// The program entry: the host options, the machine built once and attached,
// then the program itself.
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/program_state.h"
#include "frontend/curses_frontend.h"
#include "frontend/headless_frontend.h"
#include "host/config_file.h"
#include "host/end_signals.h"
#include "host/host_options.h"
#include "host/machine.h"
#include "host/start_notes.h"
#include "loop/loop_port.h"
#include "platform/dos_process.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"

namespace {

constexpr int usageStatus = 2;
// The status of the program's card check, the only failure once detection
// has named the machine.
constexpr int missingCardStatus = 1;

// Start-up ran detection and then the card check failed.
bool cardWasMissing(int status) {
    return status == missingCardStatus && core::identity.deviceId[0] != '\0';
}

// Reads what the program's start-up left in the loop port and the identity, so it is of use only
// once talvorMain has run.
host::CardSearch cardSearch(const host::HostOptions& options) {
    return host::CardSearch{
        .programBase = loop::port.portMap.r0,
        .terminalForced = options.machine == host::MachineKind::pcIbm &&
                          std::strcmp(core::identity.deviceId, "PCTERM") == 0,
    };
}

}  // namespace

int main(int argc, char** argv) {
    host::HostOptions options;
    // Set before takeHostOptions, which gets the same object and so has the last word on it.
    options.time = host::Time::real;
    switch (host::takeHostOptions(argc, argv, options, host::processEnvironment())) {
        case host::HostOptionResult::run:
            break;
        case host::HostOptionResult::exitSuccess:
            return 0;
        case host::HostOptionResult::exitUsage:
            return usageStatus;
    }
    host::noteIgnoredArguments(argc, argv, stderr);
    host::noteCommandOptions(options, stderr);
    host::catchEndSignals();
    try {
        host::Machine machine(options);
        if (const wire::TcpLink* tcp = machine.tcpLoop()) {
            // The machine chose its front end itself, from the options and the terminal, so the
            // object is asked for its real type.
            const bool headless =
                dynamic_cast<const frontend::HeadlessFrontend*>(&machine.frontend()) != nullptr;
            host::noteLoopPort(options, *tcp, headless, stderr);
        }
        // Declared after the machine and so destroyed before it, on a return and on an exception
        // alike.
        const platform::HostAttachment attachment(machine);
        program::loadProgramState();
        int status = 0;
        try {
            // ProgramExit is caught while the machine still lives, so an exit from deep in the
            // program also reaches exitStatus() and finish() below.
            status = program::talvorMain(argc, argv);
        } catch (const platform::ProgramExit& exit) {
            status = exit.status;
        }
        // A status the host decided wins: if the loop did not come up in time, endStatus is 1, and
        // a program that returned 0 still ends with 1, unless a batch run has its own status.
        status = machine.exitStatus(status);
        machine.finish();
        if (cardWasMissing(status)) {
            host::noteMissingCard(options, cardSearch(options), stderr);
        }
        return status;
    } catch (const frontend::TerminalUnusable& error) {
        // Unwinding has destroyed the machine, front end included, before any of these handlers
        // prints.
        std::fprintf(stderr, "talvor: %s\n", error.what());
        return usageStatus;
    } catch (const host::SettingError& error) {
        // Must stand before the std::exception handler: SettingError derives from it and would
        // otherwise end with 1 instead of 2.
        std::fprintf(stderr, "talvor: %s\n", error.what());
        return usageStatus;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "talvor: %s\n", error.what());
        return 1;
    }
}
