// The program entry: the host options, the machine built once and attached,
// then the program itself.
#include <cstdio>
#include <exception>

#include "core/main_loop.h"
#include "core/program_state.h"
#include "host/host_options.h"
#include "host/machine.h"
#include "platform/dos_process.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    host::HostOptions options;
    options.idleWait_ms = host::programIdleWait_ms;
    switch (host::takeHostOptions(argc, argv, options)) {
        case host::HostOptionResult::run:
            break;
        case host::HostOptionResult::exitSuccess:
            return 0;
        case host::HostOptionResult::exitUsage:
            return 2;
    }
    try {
        host::Machine machine(options);
        const platform::HostAttachment attachment(machine);
        core::loadProgramState();
        int status = 0;
        try {
            status = core::talvorMain(argc, argv);
        } catch (const platform::ProgramExit& exit) {
            status = exit.status;
        }
        machine.finish();
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "talvor: %s\n", error.what());
        return 1;
    }
}
