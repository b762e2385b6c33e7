/*
 * Sends console characters to the attached host's active display, the terminal or the text screen,
 * and then reports each byte to the host itself.
 */
#include "platform/dos_console.h"
#include "platform/host.h"

namespace platform {

namespace {

void putByte(Host& host, std::uint8_t byte) {
    machine::Devices& devices = host.devices();
    if (devices.terminalScreenActive) {
        devices.terminal.put(byte);
    } else {
        devices.screen.teletype(byte);
    }
    host.consoleOutput(byte);
}

}  // namespace

void writeChar(char c) {
    Host& host = attachedHost();
    // Text that already holds "\r\n" therefore goes out as 13, 13, 10.
    if (c == '\n') {
        putByte(host, '\r');
    }
    putByte(host, static_cast<std::uint8_t>(c));
}

void writeText(const char* text) {
    for (; *text != '\0'; ++text) {
        writeChar(*text);
    }
}

}  // namespace platform
