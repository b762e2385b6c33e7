// Every program-wide state of the program, created here once.
#include "core/program_state.h"

#include "console/bios_display.h"
#include "console/console_driver.h"
#include "console/keyboard.h"
#include "console/terminal_display.h"
#include "core/machine_profile.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "transfer/transfer_progress.h"

namespace core {
Settings settings;
CoreState state;
MachineIdentity identity;
// The machine assumed until start-up settles on another; loadProgramState() goes back to the same
// one.
MachineProfile profile = MachineProfile::pcIbm;
}  // namespace core

namespace loop {
ByteQueue receiveQueue;
ByteQueue sendQueue;
ByteQueue replyQueue;
PortState port;
DeviceState device;
}  // namespace loop

namespace console {
// Only the address is taken here, so the pointer holds from program load on and is not null before
// start-up picks a driver.
const ConsoleDriver* driver = &terminalConsole;
std::uint16_t keyPollCounter = 0;
BiosDisplayState biosDisplay;
TerminalDisplayState terminalDisplay;
KeyState keys;
}  // namespace console

namespace transfer {
Progress progress;
}  // namespace transfer

namespace core {

// Assigns a fresh default to each object in place, so references to them stay good. The list
// matches the definitions above one for one; a state added there but not here would carry its
// value from one test into the next.
void loadProgramState() {
    settings = Settings{};
    // This also clears exitFlag, without which mainLoopPass() would report the end at once.
    state = CoreState{};
    identity = MachineIdentity{};
    profile = MachineProfile::pcIbm;

    loop::receiveQueue = loop::ByteQueue{};
    loop::sendQueue = loop::ByteQueue{};
    loop::replyQueue = loop::ByteQueue{};
    loop::port = loop::PortState{};
    loop::device = loop::DeviceState{};

    console::driver = &console::terminalConsole;
    console::keyPollCounter = 0;
    console::biosDisplay = console::BiosDisplayState{};
    console::terminalDisplay = console::TerminalDisplayState{};
    console::keys = console::KeyState{};

    transfer::progress = transfer::Progress{};
}

}  // namespace core
