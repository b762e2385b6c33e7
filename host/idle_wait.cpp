// The program polls; the host must not spin. Presenting first keeps the
// screen current while the program waits for the loop.
#include "host/idle_wait.h"

#include "host/machine.h"

namespace host {

IdleWait::IdleWait(Machine& owner, int wait_ms) : machine(owner), timeout_ms(wait_ms) {}

void IdleWait::onIdle() {
    machine.present();
    if (timeout_ms > 0) {
        machine.waitForInput(timeout_ms);
    }
    if (wire::LoopLink* link = machine.link()) {
        link->idle();
    }
}

}  // namespace host
