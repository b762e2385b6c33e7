// Key input on the attached machine: DOS direct console and line input, and
// the BIOS keyboard. Every read first takes what the user has pressed; a
// waiting read leaves the wait to the host.
#include "platform/bios_keyboard.h"
#include "platform/dos_console.h"
#include "platform/host.h"

namespace platform {

namespace {

constexpr int lineLimit = 511;

constexpr char backspace = 0x08;
constexpr char rubout = 0x7F;
constexpr char controlZ = 0x1A;
constexpr char escape = 0x1B;

machine::Keyboard& takePendingInput() {
    Host& host = attachedHost();
    host.takeKeys();
    return host.devices().keyboard;
}

// Waits until `ready` holds. False when no key can come any more. While it
// waits the keyboard says so, and the user's terminal shows the cursor.
template <typename Ready>
bool waitUntil(Host& host, Ready ready) {
    machine::Keyboard& keyboard = host.devices().keyboard;
    struct Waiting {
        machine::Keyboard& keyboard;
        explicit Waiting(machine::Keyboard& waitingKeyboard) : keyboard(waitingKeyboard) {
            keyboard.setReadWaiting(true);
        }
        ~Waiting() { keyboard.setReadWaiting(false); }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    } waiting(keyboard);
    for (;;) {
        host.takeKeys();
        if (ready(keyboard)) {
            return true;
        }
        if (!host.waitForKeys()) {
            return false;
        }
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
int nextLineCharacter(Host& host) {
    if (!waitUntil(host, characterReady)) {
        return -1;
    }
    machine::Keyboard& keyboard = host.devices().keyboard;
    if (keyboard.currentMode() == machine::Keyboard::Mode::terminal) {
        return keyboard.takeTerminalByte();
    }
    return keyboard.takeBiosKey().character;
}

}  // namespace

BiosKey biosReadKey() {
    Host& host = attachedHost();
    if (!waitUntil(host, biosKeyReady)) {
        throw InputEnded{};
    }
    return host.devices().keyboard.takeBiosKey();
}

bool biosKeyWaiting() {
    return takePendingInput().biosKeyWaiting();
}

int readKeyNoWait() {
    machine::Keyboard& keyboard = takePendingInput();
    const int key = keyboard.currentMode() == machine::Keyboard::Mode::terminal
                        ? keyboard.takeTerminalByte()
                        : keyboard.takeDosCharacter();
    return key < 0 ? 0 : key;
}

int readKeyWaiting() {
    if (!waitUntil(attachedHost(), characterReady)) {
        throw InputEnded{};
    }
    return readKeyNoWait();
}

void discardRestOfKey() {
    attachedHost().devices().keyboard.dropRestOfKey();
}

int readStandardInputLine(char* buffer, int size) {
    Host& host = attachedHost();
    const int limit = size - 1 < lineLimit ? size - 1 : lineLimit;
    int length = 0;
    // A terminal key code (ESC and its code, ESC "&" and two) is not text.
    enum { text, codeAwaited, ampersandCodeAwaited } code = text;
    for (;;) {
        const int key = nextLineCharacter(host);
        if (key < 0 && length == 0) {
            throw InputEnded{};
        }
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
        if (c == escape &&
            host.devices().keyboard.currentMode() == machine::Keyboard::Mode::terminal) {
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
