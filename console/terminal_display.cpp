// The handheld's display on the terminal-type screen: text passes through,
// the handheld's one-byte display commands after ESC become the terminal's
// own sequences. And the two sets of soft-key labels.
#include "console/terminal_display.h"

#include <climits>
#include <cstdio>

#include "core/program_state.h"
#include "platform/dos_console.h"

namespace console {

namespace {

constexpr std::uint8_t escapeByte = 0x1B;

// Read afresh at each call, because machine detection may set the flag after the options were
// parsed.
bool terminalKind() {
    return core::settings.terminalFlag != 0;
}

// The small machine's screen shows the cursor shape the handheld asked for.
void writeCursorShape() {
    platform::writeText(terminalDisplay.insertCursor ? "\033*dL" : "\033*dK");
}

// Takes the byte that followed ESC. Each case writes a complete sequence or just updates the
// cursor flag, so no half-finished sequence is left on the screen's input.
void translateCommand(std::uint8_t command) {
    switch (command) {
        case '<':
            platform::writeText("\033*dR");
            break;
        case '>':
            platform::writeText("\033*dQ");
            // The shape is sent again from the remembered flag, so an insert cursor chosen earlier
            // is still the one shown after this sequence.
            if (!terminalKind()) {
                writeCursorShape();
            }
            break;
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'H':
        case 'J':
        case 'K':
        case 'L':
        case 'M':
        case 'P':
        case 'h':
            // For these letters both sides use the same code: ESC A from the handheld goes out as
            // ESC A.
            platform::writeChar(static_cast<char>(escapeByte));
            platform::writeChar(static_cast<char>(command));
            break;
        case 'E':
            platform::writeText("\033h\033J");
            break;
        case 'N':
            // Recorded on both kinds of terminal, though the shape sequences are written only
            // while the terminal flag is 0.
            terminalDisplay.insertCursor = true;
            platform::writeText("\033Q\033N");
            break;
        case 'O':
            platform::writeText(terminalKind() ? "\033O" : "\033P");
            break;
        case 'Q':
            terminalDisplay.insertCursor = true;
            if (!terminalKind()) {
                platform::writeText("\033*dL");
            }
            break;
        case 'R':
            terminalDisplay.insertCursor = false;
            platform::writeText("\033R");
            if (!terminalKind()) {
                platform::writeText("\033*dK");
            }
            break;
        default:  // the terminal has nothing for it
            break;
    }
}

}  // namespace

// Takes one byte per call; the escape count carries the state between calls, so ESC and its
// command may arrive in separate polls. For example 1B 1B 41 gives a single ESC A, and a following
// 41 prints as the letter A.
void showTerminalByte(std::uint8_t byte) {
    if (byte == escapeByte) {
        // Any run of ESC counts as one; the count only has to stay non-zero.
        if (terminalDisplay.escapeCount < INT_MAX) {
            ++terminalDisplay.escapeCount;
        }
        return;
    }
    if (terminalDisplay.escapeCount == 0) {
        platform::writeChar(static_cast<char>(byte));
        return;
    }
    // Cleared before the translation, so the next byte is text again even when the command is one
    // that is ignored.
    terminalDisplay.escapeCount = 0;
    translateCommand(byte);
}

// The letters p to w after ESC are what handleTerminalKey looks up, so a changed letter here needs
// the same change in the terminal key table.
void setProgramSoftKeys() {
    if (!terminalKind()) {
        platform::writeText("\033E\033*dK\033&s1A");
    }
    // The number before d is the length of the label and the number before L that of the bytes the
    // key sends: " Upload " has 8 characters, ESC p has 2. Both must be adjusted whenever a text
    // changes.
    platform::writeText("\033&f1k8d2L Upload \033p");
    platform::writeText("\033&f2k8d2LDownload\033q");
    platform::writeText("\033&f3k16d2L Setup   ORVIX  \033r");
    platform::writeText("\033&f4k6d2L  Help\033s");
    platform::writeText("\033&f5k15d2L Printer Toggle\033t");
    platform::writeText("\033&f6k16d2L MSDOS    DIR   \033u");
    platform::writeText("\033&f7k16d2L  DOS   Commands\033v");
    platform::writeText("\033&f8k6d2L  Exit\033w");
    if (terminalKind()) {
        platform::writeText("\033*dD\033-zJ");
        platform::writeText("\033&k0a0b1d0i0k0l0m0n0o0P");
        platform::writeText("\033&s1a0b0c0d1g1h0j0k1l0n1W");
        platform::writeText("\033&jB");
    }
}

void setPlainSoftKeys() {
    platform::writeText("\033*dQ");
    for (int key = 1; key <= 8; ++key) {
        // The longest result is 16 characters and the terminating zero, so 24 bytes suffice for
        // the one-digit key numbers.
        char definition[24];
        // Key 1 gets ESC p and key 8 gets ESC w, the same bytes as under the program's labels;
        // only the label text differs.
        std::snprintf(definition, sizeof definition, "\033&f%dk5d2L   f%d\033%c", key, key,
                      'p' + key - 1);
        platform::writeText(definition);
    }
    if (terminalKind()) {
        platform::writeText("\033&jB");
    }
}

}  // namespace console
