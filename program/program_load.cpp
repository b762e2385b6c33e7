// Every program-wide state of the program, created here once: the top layer
// sees every layer's records, so the one reset can put them all back. And the
// tables through which a lower layer reaches the actions of the layers above
// it, handed to it by that reset, before anything runs.
#include "program/program_load.h"

#include "console/bios_display.h"
#include "console/console_driver.h"
#include "console/keyboard.h"
#include "console/terminal_display.h"
#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "program/machine_profile.h"
#include "program/main_loop.h"
#include "services/dos_functions.h"
#include "services/handheld_setup.h"
#include "services/remote_services.h"
#include "transfer/download.h"
#include "transfer/transfer_progress.h"
#include "transfer/upload.h"

namespace core {
Settings settings;
CoreState state;
MachineIdentity identity;
}  // namespace core

namespace loop {
ByteQueue receiveQueue;
ByteQueue sendQueue;
ByteQueue replyQueue;
PortState port;
DeviceState device;
const DeviceActions* deviceActions = nullptr;
}  // namespace loop

namespace console {
const ConsoleDriver* driver = &terminalConsole;
std::uint16_t keyPollCounter = 0;
BiosDisplayState biosDisplay;
TerminalDisplayState terminalDisplay;
KeyState keys;
const PollActions* pollActions = nullptr;
const KeyFunctions* keyFunctions = nullptr;
}  // namespace console

namespace transfer {
Progress progress;
const BuiltInFiles* builtInFiles = nullptr;
}  // namespace transfer

namespace program {
MachineProfile profile = MachineProfile::pcIbm;

namespace {

void showLoopMessage(const char* text) {
    console::driver->message(0, "%s", text);
}

constexpr loop::DeviceActions deviceActions = {
    .showMessage = showLoopMessage,
    .clearScreen = console::clearScreen,
    .togglePrinter = services::togglePrinter,
    .printerOff = services::printerOff,
};

constexpr console::PollActions pollActions = {
    .dispatchLinkMode = dispatchLinkMode,
    .printDisplayByte = services::printDisplayByte,
    .logDisplayByte = services::logDisplayByte,
};

constexpr console::KeyFunctions keyFunctions = {
    .uploadFile = transfer::uploadFile,
    .downloadFile = transfer::downloadFile,
    .setupHandheld = services::setupHandheld,
    .togglePrinter = services::togglePrinter,
    .listDirectory = services::listDirectory,
    .runDosShell = services::runDosShell,
    .confirmExit = services::confirmExit,
};

constexpr transfer::BuiltInFiles builtInFiles = {
    .findBuiltInFile = services::findBuiltInFile,
    .sendBuiltInFile = services::sendBuiltInFile,
};

}  // namespace

void loadProgramState() {
    core::settings = core::Settings{};
    core::state = core::CoreState{};
    core::identity = core::MachineIdentity{};
    profile = MachineProfile::pcIbm;

    loop::receiveQueue = loop::ByteQueue{};
    loop::sendQueue = loop::ByteQueue{};
    loop::replyQueue = loop::ByteQueue{};
    loop::port = loop::PortState{};
    loop::device = loop::DeviceState{};
    loop::deviceActions = &deviceActions;

    console::driver = &console::terminalConsole;
    console::keyPollCounter = 0;
    console::biosDisplay = console::BiosDisplayState{};
    console::terminalDisplay = console::TerminalDisplayState{};
    console::keys = console::KeyState{};
    console::pollActions = &pollActions;
    console::keyFunctions = &keyFunctions;

    transfer::progress = transfer::Progress{};
    transfer::builtInFiles = &builtInFiles;
}

}  // namespace program
