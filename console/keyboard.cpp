// Keys typed on the PC: plain characters into the send queue, the editing
// keys as ESC codes, the function keys (soft keys on the terminal machines)
// to the PC's own functions.
#include "console/keyboard.h"

#include "console/help.h"
#include "loop/byte_queue.h"
#include "loop/loop_port.h"
#include "platform/bios_keyboard.h"
#include "platform/bios_video.h"
#include "platform/clock.h"
#include "platform/dos_console.h"

namespace console {

namespace {

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t backspace = 0x08;
constexpr std::uint8_t tab = 0x09;
constexpr char bell = 0x07;
constexpr std::uint8_t extendedBit = 0x80;
constexpr std::uint8_t blankAttribute = 0x07;

struct ScanCodePair {
    std::uint8_t scanCode;
    std::uint8_t keyCode;
};

// Searched from the top; the end pair catches every other scan code.
constexpr ScanCodePair scanCodeTable[] = {
    {0x0F, keyShiftTab}, {0x48, keyUp},       {0x50, keyDown},      {0x4B, keyLeft},
    {0x4D, keyRight},    {0x47, keyHome},     {0x4F, keyEnd},       {0x49, keyPageUp},
    {0x51, keyPageDown}, {0x77, keyCtrlHome}, {0x75, keyCtrlEnd},   {0x52, keyInsert},
    {0x53, keyDelete},   {0x73, keyCtrlLeft}, {0x74, keyCtrlRight}, {0x3B, keyF1},
    {0x3C, keyF2},       {0x3D, keyF3},       {0x3E, keyF4},        {0x3F, keyF5},
    {0x40, keyF6},       {0x41, keyF7},       {0x42, keyF8},        {0x43, keyF9},
    {0x44, keyF10},      {0x00, keyUnknown},
};

// A key sends an ESC code (`code` not 0), runs a function of the console's
// own, or runs a PC function that a layer above registered.
struct KeyBinding {
    std::uint8_t key;
    std::uint8_t code;
    void (*function)();
    void (*KeyFunctions::*pcFunction)() = nullptr;
};

void showHelpOnBlankBiosScreen() {
    platform::blankWindow(0, 0, platform::screenRows - 1, platform::screenColumns - 1,
                          blankAttribute);
    platform::setCursor(0, 0);
    showHelp();
}

void showHelpOnClearedTerminal() {
    platform::writeText("\x1bh\x1bJ");
    showHelp();
}

void openAmpersand() {
    keys.ampersandPending = true;
}

constexpr KeyBinding biosKeyBindings[] = {
    {backspace, backspace, nullptr},
    {tab, 'I', nullptr},
    {keyShiftTab, 'i', nullptr},
    {keyUp, 'A', nullptr},
    {keyDown, 'B', nullptr},
    {keyRight, 'C', nullptr},
    {keyLeft, 'D', nullptr},
    {keyHome, 'V', nullptr},
    {keyEnd, 'U', nullptr},
    {keyPageUp, 'h', nullptr},
    {keyPageDown, 'F', nullptr},
    {keyDelete, 'P', nullptr},
    {keyInsert, 'Q', nullptr},
    {keyCtrlRight, 'K', nullptr},
    {keyF9, 'S', nullptr},
    {keyF10, 'T', nullptr},
    {keyF1, 0, nullptr, &KeyFunctions::uploadFile},
    {keyF2, 0, nullptr, &KeyFunctions::downloadFile},
    {keyF3, 0, nullptr, &KeyFunctions::setupHandheld},
    {keyF4, 0, showHelpOnBlankBiosScreen},
    {keyF5, 0, nullptr, &KeyFunctions::togglePrinter},
    {keyF6, 0, nullptr, &KeyFunctions::listDirectory},
    {keyF7, 0, nullptr, &KeyFunctions::runDosShell},
    {keyF8, 0, nullptr, &KeyFunctions::confirmExit},
};

// The soft keys send ESC "p" to ESC "w"; the other bytes are the terminal's
// editing keys after their ESC. Bytes not listed are sent on as ESC codes.
constexpr KeyBinding terminalKeyBindings[] = {
    {backspace, backspace, nullptr},
    {tab, 'I', nullptr},
    {'p', 0, nullptr, &KeyFunctions::uploadFile},
    {'q', 0, nullptr, &KeyFunctions::downloadFile},
    {'r', 0, nullptr, &KeyFunctions::setupHandheld},
    {'s', 0, showHelpOnClearedTerminal},
    {'t', 0, nullptr, &KeyFunctions::togglePrinter},
    {'u', 0, nullptr, &KeyFunctions::listDirectory},
    {'v', 0, nullptr, &KeyFunctions::runDosShell},
    {'w', 0, nullptr, &KeyFunctions::confirmExit},
    {'&', 0, openAmpersand},
    {'M', 'K', nullptr},
    {'H', 'h', nullptr},
    {'S', 'V', nullptr},
    {'T', 'U', nullptr},
};

template <std::size_t count>
const KeyBinding* bindingOf(const KeyBinding (&table)[count], std::uint8_t key) {
    for (const KeyBinding& binding : table) {
        if (binding.key == key) {
            return &binding;
        }
    }
    return nullptr;
}

void run(const KeyBinding& binding) {
    if (binding.code != 0) {
        sendKeyCode(binding.code);
    } else if (binding.function != nullptr) {
        binding.function();
    } else {
        (keyFunctions->*binding.pcFunction)();
    }
}

// An ordinary character for the handheld; lost, with a bell, on a full queue.
void sendCharacter(std::uint8_t character) {
    if (!loop::sendQueue.put(character)) {
        platform::writeChar(bell);
    }
}

void dispatchBiosKey(std::uint8_t key) {
    if (const KeyBinding* binding = bindingOf(biosKeyBindings, key)) {
        run(*binding);
    }
}

// True when an "&" prefix is open.
bool dispatchTerminalKey(std::uint8_t character) {
    if (keys.ampersandPending) {
        keys.ampersandPending = false;
        if (character == 'P') {
            sendKeyCode('S');
        }
        return false;
    }
    if (const KeyBinding* binding = bindingOf(terminalKeyBindings, character)) {
        run(*binding);
    } else {
        sendKeyCode(character);
    }
    return keys.ampersandPending;
}

constexpr int codeLength = 2;

// Waits, serving the loop, until the send queue has room for a whole code.
// False when the wait gave up.
bool waitForCodeRoom() {
    const std::uint32_t start = platform::elapsedMilliseconds();
    platform::giveUpAt(start + keyCodeWait_ms);
    while (loop::sendQueue.room() < codeLength) {
        if (keys.sendStalled || platform::elapsedMilliseconds() - start >= keyCodeWait_ms) {
            return false;
        }
        loop::servicePoll();
    }
    return true;
}

}  // namespace

std::uint8_t readBiosKey() {
    const platform::BiosKey key = platform::biosReadKey();
    if (key.character != 0) {
        return key.character;
    }
    for (const ScanCodePair& pair : scanCodeTable) {
        if (pair.scanCode == key.scanCode || pair.scanCode == 0) {
            return pair.keyCode;
        }
    }
    return keyUnknown;
}

std::uint8_t readBiosKeyIfAvailable() {
    return platform::biosKeyWaiting() ? readBiosKey() : 0;
}

void handleBiosKey(std::uint8_t key) {
    if ((key & extendedBit) != 0 || key == backspace || key == tab) {
        dispatchBiosKey(key);
    } else {
        sendCharacter(key);
    }
}

void handleTerminalKey(std::uint8_t character) {
    if (character == tab || character == backspace) {
        dispatchTerminalKey(character);
        return;
    }
    if (character == escape || keys.keyEscapeState == 1) {
        ++keys.keyEscapeState;
        if (keys.keyEscapeState == 2) {
            keys.keyEscapeState = 0;
            if (dispatchTerminalKey(character)) {
                keys.keyEscapeState = 1;
            }
        }
        return;
    }
    sendCharacter(character);
}

void sendKeyCode(std::uint8_t code) {
    if (!waitForCodeRoom()) {
        keys.sendStalled = true;
        platform::writeChar(bell);
        return;
    }
    keys.sendStalled = false;
    loop::sendQueue.put(escape);
    loop::sendQueue.put(code);
}

}  // namespace console
