// The dialogue operations of the terminal console: the message line, the
// prompt and the farewell, all as escape sequences on the DOS console output.
#include <cstdarg>
#include <cstdio>

#include "console/console_operations.h"
#include "console/terminal_display.h"
#include "core/program_state.h"
#include "loop/loop_port.h"
#include "platform/dos_console.h"
#include "platform/message_record.h"

namespace console {

namespace {

// New line, cursor to column 0 of row 0, that line cleared.
constexpr const char* toMessageLine = "\r\n\033&a0x0Y\033K";
// Cursor to the start of the bottom row, the screen cleared from there on.
constexpr const char* toBottomRow = "\033&a0x24Y\033J";

// Room for a message with a full command line in it; longer text is cut.
constexpr int messageSize = 256;
// The line input holds at most 511 characters.
constexpr int answerSize = 512;

}  // namespace

void terminalMessage(std::int16_t level, const char* format, ...) {
    platform::writeText(toMessageLine);
    if (level != 0) {
        platform::writeText("\033&dA");
    }
    char text[messageSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::writeText(text);
    platform::writeText("\033&d@\n");
    platform::writeText(toBottomRow);
    platform::recordMessage(level, text);
}

void terminalPrompt(const char* text, const char* format, ...) {
    platform::writeText(toMessageLine);
    platform::writeText(text);
    if (core::settings.terminalFlag == 0) {
        platform::writeText("\033*dL");
    }
    char answer[answerSize];
    platform::readStandardInputLine(answer, answerSize);
    va_list destinations;
    va_start(destinations, format);
    std::vsscanf(answer, format, destinations);
    va_end(destinations);
    platform::writeText(toBottomRow);
}

void terminalShutdown() {
    platform::writeText("\033&j@\033*dQ\033&s0ABye\n");
    setPlainSoftKeys();
    loop::stopChip();
}

}  // namespace console
