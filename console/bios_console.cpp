// The dialogue operations of the BIOS console: the message line, the prompt
// and the farewell. Both dialogues use row 0 and put the cursor back after.
#include <cstdarg>
#include <cstdio>

#include "console/bios_display.h"
#include "console/console_operations.h"
#include "console/keyboard.h"
#include "loop/loop_port.h"
#include "platform/bios_video.h"
#include "platform/dos_console.h"
#include "platform/message_record.h"

namespace console {

namespace {

constexpr std::uint8_t blankAttribute = 0x07;
constexpr std::uint8_t messageAttribute = 0x0F;
constexpr std::uint8_t attentionAttribute = 0x8F;  // bit 7 blinks
constexpr int messageLength = 80;
constexpr int answerLength = 51;

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t backspace = 0x08;

bool printable(std::uint8_t key) {
    return key >= 0x20 && key <= 0x7E;
}

// Blanks the message line and leaves the cursor at its start; gives the
// position to put the cursor back to.
platform::CursorPosition openMessageLine() {
    const platform::CursorPosition at = platform::getCursor();
    platform::setCursor(0, 0);
    platform::blankWindow(0, 0, 0, platform::screenColumns - 1, blankAttribute);
    return at;
}

// A cursor that was on the message line goes to the row below it.
void closeMessageLine(platform::CursorPosition at) {
    if (at.row == 0) {
        platform::setCursor(1, 0);
    } else {
        platform::setCursor(at.row, at.column);
    }
}

// Reads keys until Enter or the longest answer; the Enter stays at its end.
void collectAnswer(char* answer) {
    int length = 0;
    for (;;) {
        const std::uint8_t key = readBiosKey();
        if (key == carriageReturn) {
            answer[length++] = '\r';
            break;
        }
        if (key == backspace) {
            if (length > 0) {
                platform::writeText("\b \b");
                --length;
            }
            continue;
        }
        if (!printable(key)) {
            continue;
        }
        platform::writeChar(static_cast<char>(key));
        answer[length++] = static_cast<char>(key);
        if (length == answerLength) {
            break;
        }
    }
    answer[length] = '\0';
}

}  // namespace

void biosMessage(std::int16_t level, const char* format, ...) {
    const platform::CursorPosition at = openMessageLine();
    // Longer text is cut at the end of the line.
    char text[messageLength + 1];
    va_list arguments;
    va_start(arguments, format);
    if (std::vsnprintf(text, sizeof text, format, arguments) < 0) {
        text[0] = '\0';
    }
    va_end(arguments);
    platform::writeStringInAttribute(text, level == 0 ? messageAttribute : attentionAttribute);
    closeMessageLine(at);
    platform::recordMessage(level, text);
}

void biosPrompt(const char* text, const char* format, ...) {
    const platform::CursorPosition at = openMessageLine();
    setNormalCursor();
    platform::writeText(text);
    char answer[answerLength + 2];  // the characters, Enter and a terminator
    collectAnswer(answer);
    closeMessageLine(at);
    va_list destinations;
    va_start(destinations, format);
    std::vsscanf(answer, format, destinations);
    va_end(destinations);
}

void biosShutdown() {
    setNormalCursor();
    platform::writeText("\nBye\n");
    loop::stopChip();
}

}  // namespace console
