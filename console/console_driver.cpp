// The two console drivers, their poll, and the operations both share.
#include "console/console_driver.h"

#include "console/bios_display.h"
#include "console/console_operations.h"
#include "console/keyboard.h"
#include "console/terminal_display.h"
#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_port.h"
#include "platform/bios_video.h"
#include "platform/dos_console.h"
#include "platform/screen_select.h"

namespace console {

// The entries are matched by position, so their order must follow the members of ConsoleDriver.
const ConsoleDriver biosConsole = {biosPoll, biosMessage, biosPrompt, biosShutdown};
const ConsoleDriver terminalConsole = {terminalPoll, terminalMessage, terminalPrompt,
                                       terminalShutdown};

namespace {

constexpr std::uint8_t blankAttribute = 0x07;
// The poll looks at the keyboard when the counter has passed these.
constexpr std::uint16_t biosKeyCadence = 10;      // on the 12th call
constexpr std::uint16_t terminalKeyCadence = 10;  // on the 11th call

// Steps 2 to 5 of the poll, the same on both drivers but for the screen.
void serveDisplay(void (*showByte)(std::uint8_t)) {
    // Worked out afresh on each poll: 1 while bytes wait to be sent, 0 once the queue is empty.
    loop::port.serviceRequest = loop::sendQueue.isEmpty() ? 0 : 1;
    // While the log name is awaited, no byte is taken from the receive queue here, whatever the
    // link mode.
    if (core::state.logState == core::logNameAwaited) {
        pollActions->dispatchLinkMode();
        return;
    }
    if (core::state.linkMode == core::linkIdleLocal ||
        core::state.linkMode == core::linkRemoteWaiting) {
        std::uint8_t byte = 0;
        // At most one byte is taken per poll, so a backlog drains over several calls.
        if (loop::receiveQueue.get(byte)) {
            // An open printer takes the byte instead of the screen; an active log gets a copy in
            // either case.
            if (core::state.printer != platform::noFile) {
                pollActions->printDisplayByte(byte);
            } else {
                showByte(byte);
            }
            if (core::state.logState == core::logActive) {
                pollActions->logDisplayByte(byte);
            }
        }
        return;
    }
    pollActions->dispatchLinkMode();
}

}  // namespace

void biosPoll() {
    // `calls` holds the count before the increment: 0 on the first call and 11 on the twelfth, the
    // first to exceed 10.
    const std::uint16_t calls = keyPollCounter++;
    if (calls > biosKeyCadence) {
        keyPollCounter = 0;
        const std::uint8_t key = readBiosKeyIfAvailable();
        if (key != 0) {
            handleBiosKey(key);
        }
    }
    // Runs after the key is handled, so any bytes that key put in the send queue raise the service
    // request in this same poll.
    serveDisplay(showBiosByte);
}

void terminalPoll() {
    const std::uint16_t calls = keyPollCounter++;
    // With >= the value 10 is enough, which the eleventh call reaches. Both drivers share the
    // counter.
    if (calls >= terminalKeyCadence) {
        keyPollCounter = 0;
        const int character = platform::readKeyNoWait();
        if (character != 0) {
            handleTerminalKey(static_cast<std::uint8_t>(character));
        }
    }
    serveDisplay(showTerminalByte);
}

void installBiosConsole() {
    driver = &biosConsole;
    platform::useBiosScreen();
}

void installTerminalConsole() {
    driver = &terminalConsole;
    platform::useTerminalScreen();
}

bool biosConsoleInstalled() {
    return driver == &biosConsole;
}

void clearScreen() {
    if (biosConsoleInstalled()) {
        platform::blankWindow(0, 0, platform::screenRows - 1, platform::screenColumns - 1,
                              blankAttribute);
        platform::setCursor(0, 0);
    } else {
        // Home comes first, because J clears only from the cursor onwards.
        platform::writeText("\x1bh\x1bJ");
    }
}

void showKeyboardActive() {
    // Goes through the installed driver, so one must be installed first. Level 0 selects the
    // steady attribute on the BIOS screen, not the blinking one.
    driver->message(0, "The %s keyboard is active", core::identity.deviceId);
}

}  // namespace console
