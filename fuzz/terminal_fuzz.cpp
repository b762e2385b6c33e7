// The terminal's escape interpreter: the input is what the terminal console
// writes to it, the handheld's display text among it. Whatever comes, the
// cursor stays on the screen and every soft key stays within its room.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_world.h"
#include "machine/terminal.h"

namespace {

void checkCursor(const machine::Terminal& terminal) {
    if (terminal.cursorRow() < 0 || terminal.cursorRow() >= machine::Terminal::rows ||
        terminal.cursorColumn() < 0 || terminal.cursorColumn() >= machine::Terminal::columns) {
        fuzzsupport::finding("the cursor is off the screen");
    }
}

void checkSoftKeys(const machine::Terminal& terminal) {
    for (int key = 0; key < machine::Terminal::softKeyCount; ++key) {
        const machine::Terminal::SoftKey& softKey = terminal.softKey(key);
        if (softKey.stringLength < 0 || softKey.stringLength >= machine::Terminal::keyStringSize) {
            fuzzsupport::finding("a soft key's string is longer than its room");
        }
        if (std::memchr(softKey.label, '\0', machine::Terminal::labelSize) == nullptr) {
            fuzzsupport::finding("a soft key's label is not terminated");
        }
        for (int line = 0; line < 2; ++line) {
            char text[machine::Terminal::labelLineLength + 1];
            terminal.labelLine(key, line, text);
            if (std::strlen(text) != machine::Terminal::labelLineLength) {
                fuzzsupport::finding("a label line is not 8 characters");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static machine::Terminal terminal;
    terminal.reset();
    for (std::size_t i = 0; i < size; ++i) {
        terminal.put(data[i]);
        checkCursor(terminal);
    }
    checkSoftKeys(terminal);
    return 0;
}
