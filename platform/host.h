// The machine the platform services act on, attached once by the program
// entry (or by a test) before the program starts.
#pragma once

namespace machine {
class Machine;
}

namespace platform {

void attachMachine(machine::Machine& machine);
machine::Machine& attachedMachine();

}  // namespace platform
