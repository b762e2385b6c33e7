#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"
#include "platform/ports.h"

namespace platform {

namespace {
machine::Machine* attached = nullptr;
}

void attachMachine(machine::Machine& machine) {
    attached = &machine;
    attachPortSpace(machine.bus());
}

machine::Machine& attachedMachine() {
    if (attached == nullptr) {
        // A platform service before the program entry built the machine.
        std::fputs("talvor: no machine attached\n", stderr);
        std::abort();
    }
    return *attached;
}

}  // namespace platform
