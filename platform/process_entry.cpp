// The program entry: the host options, the machine built once and attached,
// then the program itself.
#include <cstdio>
#include <exception>

#include "core/main_loop.h"
#include "core/program_state.h"
#include "machine/host_options.h"
#include "machine/machine.h"
#include "platform/dos_process.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    machine::HostOptions options;
    options.idleWait_ms = machine::programIdleWait_ms;
    switch (machine::takeHostOptions(argc, argv, options)) {
        case machine::HostOptionResult::run:
            break;
        case machine::HostOptionResult::exitSuccess:
            return 0;
        case machine::HostOptionResult::exitUsage:
            return 2;
    }
    try {
        machine::Machine machine(options);
        platform::attachMachine(machine);
        // This runs after attachMachine and outside the inner try, so a ProgramExit thrown here
        // would not reach the handler below.
        core::loadProgramState();
        int status = 0;
        // exitProgram unwinds to here by throwing ProgramExit, which does not derive from
        // std::exception. Catching it inside lets both ways of leaving reach finish while the
        // machine still exists.
        try {
            status = core::talvorMain(argc, argv);
        } catch (const platform::ProgramExit& exit) {
            status = exit.status;
        }
        machine.frontend().finish(machine);
        return status;
    } catch (const std::exception& error) {
        // The machine is local to the try block, so it is already destroyed when this prints.
        std::fprintf(stderr, "talvor: %s\n", error.what());
        return 1;
    }
}
