// The program polls; the host must not spin. Presenting first keeps the
// screen current while the program waits for the loop.
#include "machine/idle_wait.h"

#include "machine/machine.h"

namespace machine {

IdleWait::IdleWait(Machine& owner, int wait_ms) : machine(owner), timeout_ms(wait_ms) {}

void IdleWait::onIdle() {
    machine.frontend().present(machine);
    if (timeout_ms > 0) {
        machine.waitForInput(timeout_ms);
    }
    if (LoopLink* link = machine.link()) {
        link->idle();
    }
}

}  // namespace machine
