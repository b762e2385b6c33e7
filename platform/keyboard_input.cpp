// Key input on the attached machine: DOS direct console and line input, and
// the BIOS keyboard. Every read first takes what the front end has pending;
// a waiting read shows the screen and sleeps until key input comes.
#include <poll.h>

#include "machine/machine.h"
#include "platform/bios_keyboard.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"
#include "platform/host.h"

namespace platform {

namespace {

// Long enough not to spin, short enough that a lost wake-up does not show.
constexpr int keyWait_ms = 50;
constexpr int lineLimit = 511;

constexpr char backspace = 0x08;
constexpr char rubout = 0x7F;
constexpr char controlZ = 0x1A;
constexpr char escape = 0x1B;

machine::Machine& takePendingInput() {
    machine::Machine& machine = attachedMachine();
    machine.frontend().pollInput(machine);
    return machine;
}

// Waits until `ready` holds. False when no key can come any more.
template <typename Ready>
bool waitUntil(machine::Machine& machine, Ready ready) {
    for (;;) {
        machine.frontend().pollInput(machine);
        if (ready(machine.keyboard())) {
            return true;
        }
        if (machine.frontend().inputHandle() < 0) {
            machine.frontend().keysExhausted();
            return false;
        }
        machine.frontend().present(machine);
        // Only the keys wake it: the loop is not served while a key is awaited,
        // so link input would stay pending and never let it sleep.
        pollfd keys{machine.frontend().inputHandle(), POLLIN, 0};
        poll(&keys, 1, keyWait_ms);
    }
}

bool biosKeyReady(const machine::Keyboard& keyboard) {
    return keyboard.biosKeyWaiting();
}

bool characterReady(const machine::Keyboard& keyboard) {
    return keyboard.currentMode() == machine::Keyboard::Mode::terminal ? !keyboard.empty()
                                                                       : keyboard.biosKeyWaiting();
}

// The next character for line input, -1 at the end of input. Extended BIOS
// keys give 0.
int nextLineCharacter(machine::Machine& machine) {
    if (!waitUntil(machine, characterReady)) {
        return -1;
    }
    machine::Keyboard& keyboard = machine.keyboard();
    if (keyboard.currentMode() == machine::Keyboard::Mode::terminal) {
        return keyboard.takeTerminalByte();
    }
    return keyboard.takeBiosKey().character;
}

}  // namespace

BiosKey biosReadKey() {
    machine::Machine& machine = attachedMachine();
    if (!waitUntil(machine, biosKeyReady)) {
        exitProgram(0);
    }
    return machine.keyboard().takeBiosKey();
}

bool biosKeyWaiting() {
    return takePendingInput().keyboard().biosKeyWaiting();
}

int readKeyNoWait() {
    machine::Keyboard& keyboard = takePendingInput().keyboard();
    const int key = keyboard.currentMode() == machine::Keyboard::Mode::terminal
                        ? keyboard.takeTerminalByte()
                        : keyboard.takeDosCharacter();
    return key < 0 ? 0 : key;
}

int readStandardInputLine(char* buffer, int size) {
    machine::Machine& machine = attachedMachine();
    const int limit = size - 1 < lineLimit ? size - 1 : lineLimit;
    int length = 0;
    // A terminal key code (ESC and its code, ESC "&" and two) is not text.
    enum { text, codeAwaited, ampersandCodeAwaited } code = text;
    for (;;) {
        const int key = nextLineCharacter(machine);
        if (key < 0 || key == controlZ) {
            break;
        }
        const char c = static_cast<char>(key);
        if (code != text) {
            code = code == codeAwaited && c == '&' ? ampersandCodeAwaited : text;
            continue;
        }
        if (c == '\r' || c == '\n') {
            writeChar('\n');
            break;
        }
        if (c == escape && machine.keyboard().currentMode() == machine::Keyboard::Mode::terminal) {
            code = codeAwaited;
            continue;
        }
        if (c == backspace || c == rubout) {
            if (length > 0) {
                --length;
                writeText("\b \b");
            }
            continue;
        }
        const bool printable = static_cast<unsigned char>(c) >= 0x20 || c == '\t';
        if (printable && length < limit) {
            buffer[length++] = c;
            writeChar(c);
        }
    }
    if (size > 0) {
        buffer[length] = '\0';
    }
    return length;
}

}  // namespace platform
