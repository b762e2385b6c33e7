/*
 * Selects the screen through the attached host's devices; without a host, attachedHost aborts.
 */
#include "platform/screen_select.h"

#include "platform/host.h"

namespace platform {

void useBiosScreen() {
    attachedHost().devices().useTerminalScreen(false);
}

void useTerminalScreen() {
    attachedHost().devices().useTerminalScreen(true);
}

}  // namespace platform
