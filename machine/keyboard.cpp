// The machine's keyboard: one ring of host keys, given out in the form the
// program reads them.
//
//   BIOS mode      (character, scan code) pairs as INT 16h gives them; an
//                  extended key has character 0 and the PC's scan code.
//                  DOS direct console input gives its 0, then the scan code.
//   terminal mode  the bytes the terminal-type keyboard sends: characters as
//                  they are, F1 to F8 the string the terminal has defined for
//                  that soft key, the editing keys the ESC codes the terminal
//                  console understands (table below).
//
//   keypad         the character the key types, in BIOS mode with the scan
//                  code of the PC's keypad key (NumLock on).
//   Alt            in BIOS mode character 0 and the PC's Alt scan code for a
//                  letter, a digit, "-" or "="; nothing in terminal mode.
//
// Not modelled: typematic repeat, shift states, the scan codes of ordinary
// character keys (0, except Enter, Esc, Backspace, Tab and Ctrl-@), and the
// keys a host keyboard has but the PC keyboard lacks.
#include "machine/keyboard.h"

#include <cstring>

#include "machine/terminal.h"

namespace machine {

namespace {

// What each key that is not a plain character gives. A null terminal text
// means the soft key of that number (F1 is soft key 1); "" means the terminal
// keyboard has no such key.
struct KeyMapping {
    HostKey::Kind kind;
    std::uint8_t scanCode;
    const char* terminalBytes;
};

constexpr KeyMapping keyMap[] = {
    {HostKey::up, 0x48, "\033A"},
    {HostKey::down, 0x50, "\033B"},
    {HostKey::right, 0x4D, "\033C"},
    {HostKey::left, 0x4B, "\033D"},
    {HostKey::del, 0x53, "\033P"},        // Delete char
    {HostKey::insert, 0x52, "\033Q"},     // Insert char
    {HostKey::home, 0x47, "\033h"},       // Home
    {HostKey::shiftHome, 0x47, "\033F"},  // Home down
    {HostKey::ctrlHome, 0x77, "\033F"},   // Home down
    {HostKey::pageUp, 0x49, "\033S"},     // PREV
    {HostKey::pageDown, 0x51, "\033T"},   // NEXT
    {HostKey::end, 0x4F, "\033T"},        // NEXT, the end of the line
    {HostKey::ctrlEnd, 0x75, "\033M"},    // Delete line
    {HostKey::ctrlRight, 0x74, "\033M"},  // Delete line
    {HostKey::ctrlLeft, 0x73, ""},
    {HostKey::shiftTab, 0x0F, "\033i"},
    {HostKey::f1, 0x3B, nullptr},
    {HostKey::f2, 0x3C, nullptr},
    {HostKey::f3, 0x3D, nullptr},
    {HostKey::f4, 0x3E, nullptr},
    {HostKey::f5, 0x3F, nullptr},
    {HostKey::f6, 0x40, nullptr},
    {HostKey::f7, 0x41, nullptr},
    {HostKey::f8, 0x42, nullptr},
    {HostKey::f9, 0x43, "\033&P"},  // SELECT
    {HostKey::f10, 0x44, ""},
};

// Character keys whose scan code the program might look at.
struct CharacterScanCode {
    std::uint8_t character;
    std::uint8_t scanCode;
};

constexpr CharacterScanCode characterScanCodes[] = {
    {0x0D, 0x1C},  // Enter
    {0x1B, 0x01},  // Esc
    {0x08, 0x0E},  // Backspace
    {0x09, 0x0F},  // Tab
    {0x00, 0x03},  // Ctrl-@
};

// The keypad with NumLock on: what each key types and its scan code, as the
// BIOS gives them (Enter and "/" of the enhanced keyboard as the main keys').
constexpr CharacterScanCode keypadScanCodes[] = {
    {'7', 0x47}, {'8', 0x48}, {'9', 0x49}, {'-', 0x4A},  {'4', 0x4B}, {'5', 0x4C},
    {'6', 0x4D}, {'+', 0x4E}, {'1', 0x4F}, {'2', 0x50},  {'3', 0x51}, {'0', 0x52},
    {'.', 0x53}, {'*', 0x37}, {'/', 0x35}, {0x0D, 0x1C},
};

// The scan codes the BIOS gives with character 0 for Alt and a key.
constexpr CharacterScanCode altScanCodes[] = {
    {'Q', 0x10}, {'W', 0x11}, {'E', 0x12}, {'R', 0x13}, {'T', 0x14}, {'Y', 0x15}, {'U', 0x16},
    {'I', 0x17}, {'O', 0x18}, {'P', 0x19}, {'A', 0x1E}, {'S', 0x1F}, {'D', 0x20}, {'F', 0x21},
    {'G', 0x22}, {'H', 0x23}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'Z', 0x2C}, {'X', 0x2D},
    {'C', 0x2E}, {'V', 0x2F}, {'B', 0x30}, {'N', 0x31}, {'M', 0x32}, {'1', 0x78}, {'2', 0x79},
    {'3', 0x7A}, {'4', 0x7B}, {'5', 0x7C}, {'6', 0x7D}, {'7', 0x7E}, {'8', 0x7F}, {'9', 0x80},
    {'0', 0x81}, {'-', 0x82}, {'=', 0x83},
};

// The scan code paired with `character` in `table`, or 0.
template <std::size_t size>
std::uint8_t scanCodeIn(const CharacterScanCode (&table)[size], std::uint8_t character) {
    for (const CharacterScanCode& known : table) {
        if (known.character == character) {
            return known.scanCode;
        }
    }
    return 0;
}

std::uint8_t altScanCode(std::uint8_t character) {
    const bool lower = character >= 'a' && character <= 'z';
    return scanCodeIn(altScanCodes,
                      lower ? static_cast<std::uint8_t>(character - 'a' + 'A') : character);
}

constexpr char biosLegend[] = "Esc Esc: ATTN  F9: ORVIX CMDS  F10: ORVIX SST";
// The soft keys need no hint: their labels stand right above it.
constexpr char terminalLegend[] =
    "F9 SELECT  PgUp PREV  PgDn/End NEXT  ^Home Home down  ^End Delete line";

const KeyMapping* mappingOf(HostKey::Kind kind) {
    for (const KeyMapping& mapping : keyMap) {
        if (mapping.kind == kind) {
            return &mapping;
        }
    }
    return nullptr;
}

// The bytes the terminal keyboard sends for a key; length 0 for none.
struct Bytes {
    const std::uint8_t* data;
    int length;
};

// For a character key the bytes are the key's own, so `key` must outlive them.
Bytes terminalBytesOf(const Terminal& terminal, const HostKey& key) {
    if (key.kind == HostKey::character || key.kind == HostKey::keypad) {
        return Bytes{&key.characterCode, 1};
    }
    const KeyMapping* mapping = mappingOf(key.kind);
    if (mapping == nullptr) {
        return Bytes{nullptr, 0};
    }
    if (mapping->terminalBytes == nullptr) {
        const Terminal::SoftKey& softKey = terminal.softKey(key.kind - HostKey::f1);
        int length = softKey.stringLength;
        if (length < 0) {
            length = 0;
        }
        if (length > Terminal::keyStringSize) {
            length = Terminal::keyStringSize;
        }
        return Bytes{softKey.string, length};
    }
    return Bytes{reinterpret_cast<const std::uint8_t*>(mapping->terminalBytes),
                 static_cast<int>(std::strlen(mapping->terminalBytes))};
}

}  // namespace

Keyboard::Keyboard(const Terminal& terminalScreen) : terminal(terminalScreen) {}

void Keyboard::reset() {
    head = 0;
    count = 0;
    sendingKey = HostKey{};
    sendingPosition = -1;
    dosScanCode = -1;
    readAwaitsKey = false;
}

void Keyboard::press(HostKey key) {
    if (count == bufferSize || (key.kind == HostKey::alt && altScanCode(key.characterCode) == 0)) {
        return;
    }
    buffer[(head + count) % bufferSize] = key;
    ++count;
}

HostKey Keyboard::pop() {
    const HostKey key = buffer[head];
    head = (head + 1) % bufferSize;
    --count;
    return key;
}

bool Keyboard::biosKeyWaiting() const {
    return count > 0 && !held;
}

BiosKey Keyboard::takeBiosKey() {
    if (!biosKeyWaiting()) {
        return BiosKey{0, 0};
    }
    const HostKey key = pop();
    switch (key.kind) {
        case HostKey::character:
            return BiosKey{key.characterCode, scanCodeIn(characterScanCodes, key.characterCode)};
        case HostKey::keypad:
            return BiosKey{key.characterCode, scanCodeIn(keypadScanCodes, key.characterCode)};
        case HostKey::alt:
            return BiosKey{0, altScanCode(key.characterCode)};
        default:
            break;
    }
    const KeyMapping* mapping = mappingOf(key.kind);
    return BiosKey{0, mapping != nullptr ? mapping->scanCode : std::uint8_t{0}};
}

int Keyboard::takeTerminalByte() {
    for (;;) {
        if (sendingPosition >= 0) {
            const Bytes bytes = terminalBytesOf(terminal, sendingKey);
            if (sendingPosition < bytes.length) {
                const int byte = bytes.data[sendingPosition];
                ++sendingPosition;
                if (sendingPosition == bytes.length) {
                    sendingPosition = -1;
                }
                return byte;
            }
            sendingPosition = -1;
        }
        if (count == 0 || held) {
            return -1;
        }
        sendingKey = pop();
        sendingPosition = 0;
    }
}

int Keyboard::takeDosCharacter() {
    if (dosScanCode >= 0) {
        const int scanCode = dosScanCode;
        dosScanCode = -1;
        return scanCode;
    }
    if (!biosKeyWaiting()) {
        return -1;
    }
    const BiosKey key = takeBiosKey();
    if (key.character == 0) {
        dosScanCode = key.scanCode;
    }
    return key.character;
}

void Keyboard::dropRestOfKey() {
    sendingPosition = -1;
    dosScanCode = -1;
}

bool Keyboard::empty() const {
    if (mode == Mode::bios) {
        return !biosKeyWaiting() && dosScanCode < 0;
    }
    if (sendingPosition >= 0) {
        return false;
    }
    if (held) {
        return true;
    }
    for (int i = 0; i < count; ++i) {
        if (terminalBytesOf(terminal, buffer[(head + i) % bufferSize]).length > 0) {
            return false;
        }
    }
    return true;
}

const char* Keyboard::legend() const {
    return mode == Mode::bios ? biosLegend : terminalLegend;
}

}  // namespace machine
