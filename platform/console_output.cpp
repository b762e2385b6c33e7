#include "machine/machine.h"
#include "platform/dos_console.h"
#include "platform/host.h"

namespace platform {

namespace {

void putByte(machine::Machine& machine, std::uint8_t byte) {
    if (machine.terminalScreenActive()) {
        machine.terminal().put(byte);
    } else {
        machine.screen().teletype(byte);
    }
    machine.frontend().consoleOutput(byte);
}

}  // namespace

void writeChar(char c) {
    machine::Machine& machine = attachedMachine();
    if (c == '\n') {
        putByte(machine, '\r');
    }
    putByte(machine, static_cast<std::uint8_t>(c));
}

void writeText(const char* text) {
    for (; *text != '\0'; ++text) {
        writeChar(*text);
    }
}

}  // namespace platform
