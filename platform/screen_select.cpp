#include "platform/screen_select.h"

#include "machine/machine.h"
#include "platform/host.h"

namespace platform {

void useBiosScreen() {
    attachedMachine().useTerminalScreen(false);
}

void useTerminalScreen() {
    attachedMachine().useTerminalScreen(true);
}

}  // namespace platform
